/*
 * Turns the words of the command line into one SCliArguments: the action (run, help, version or
 * usage error), the command's table entry, its options and its remaining words. Words before the
 * command are program options; those after it are collected first, then the command's own options
 * are picked out of that list and removed. What is left is counted against kCommands, so an option
 * has to be removed before the count is tested. The first error ends the parse with its text.
 * Nothing here talks to a pedal.
 */
#include "cli/CliArguments.h"

#include "library/SongLibraryTypes.h"

#include "cli/CliShaping.h"

#include "audio/ExportFormat.h"

#include "device/ModelInfo.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

namespace
{

// One row per command: its name, how many words it takes once its options are removed, its usage
// line and its help. A count of -1 means at most one word, as for library with its optional
// SEARCH. find_command looks rows up by name, and the usage line is quoted when the count does not
// match, so a changed syntax needs the count, the usage and the parsing below changed together.
const SCommandHelp kCommands[] = {
    {"pedals", 0, "pedals",
     "Every pedal connected: its number, the name of its MIDI port pair, its\n"
     "model, firmware version, mode (update or app) and the pair's input and\n"
     "output port numbers. The name or the number picks the pedal for another\n"
     "command with --pedal when several are connected."},
    {"info", 0, "info",
     "The connected pedal: its port pair, model, firmware version, mode and\n"
     "slots."},
    {"list", 0, "list",
     "Every slot: number (from 1), used or empty, bytes, length in seconds, and\n"
     "the song's name and tempo from the song library (\"Recorded on the pedal\"\n"
     "for a song the library does not know)."},
    {"export", 2, "export [--format wav|flac|aiff] SLOT FILE",
     "Saves the song in SLOT to FILE as a 48 kHz 24-bit file (stereo for ORBIT\n"
     "DUO): FLAC when FILE ends in .flac, AIFF when it ends in .aif or .aiff,\n"
     "WAV otherwise; --format picks one whatever the name. The three hold the\n"
     "same samples. An existing FILE is replaced only after a question, and\n"
     "only once the whole song was read; Ctrl-C leaves no file behind."},
    {"import", 2, "import [SHAPING] FILE SLOT | import --detect-tempo FILE",
     "Converts the audio FILE to the pedal's format (46875 Hz, 24-bit) and\n"
     "writes it into SLOT, asking before it replaces a song. Ctrl-C stops at the\n"
     "next flash page: the slot keeps its old song or stays empty.\n"
     "\n"
     "Tempo:\n"
     "  --detect-tempo   the file's tempo: the one it declares (a WAV acid chunk,\n"
     "                   or a loop tempo in its tags) as it is, else the one heard\n"
     "                   in its beats (aubio's onsets, a beat grid fitted to them;\n"
     "                   half, double, 2/3 or 3/2 of it resolved toward 70-180 BPM).\n"
     "                   Without SLOT it prints the estimate (BPM, bars, first\n"
     "                   beat) and imports nothing; with SLOT it fits the loop to\n"
     "                   the estimate wherever --bpm or --bars is not given\n"
     "  --first-beat     with --detect-tempo: the loop starts on the first beat\n"
     "\n"
     "Shaping, all off unless given, applied in this order before the rounding\n"
     "to 24 bits:\n"
     "  --channels left|right|sum|both\n"
     "                   one channel of a stereo file, or the mean of both (sum);\n"
     "                   both: stereo on a stereo pedal, left on a mono one\n"
     "  --trim DB        cut silence below DB dBFS (-120 to 0) at start and end\n"
     "  --bpm X --bars N [--beats B] [--fit cut|stretch]\n"
     "                   exactly N bars of B beats (4 unless given) at X BPM\n"
     "                   (20 to 400); --fit cut (the default) cuts or pads with\n"
     "                   silence, --fit stretch stretches or squeezes the whole\n"
     "                   loop in time keeping its pitch (from 0.5x to 2x of its\n"
     "                   length)\n"
     "  --seam MS        fold the last MS ms (up to 10000) onto the start with an\n"
     "                   equal-power crossfade, so the loop point does not click;\n"
     "                   without --bpm the loop becomes MS ms shorter\n"
     "  --fade MS        equal-power fade-in and fade-out of MS ms (up to 60000)\n"
     "  --normalize DB   the peak to DB dBFS (-60 to 0), or\n"
     "  --loudness LUFS  the EBU R 128 loudness to LUFS (-60 to 0), held so the\n"
     "                   peak stays at or below -1 dBFS\n"
     "The pedal keeps songs in store frames of 62 or 64 samples: the loop is\n"
     "the nearest whole number of them (within 0.7 ms)."},
    {"delete", 1, "delete SLOT", "Deletes the song in SLOT, after a question."},
    {"name", 2, "name SLOT TEXT",
     "Names the song in SLOT. The name is kept in the song library on this\n"
     "computer (the pedal stores none) and follows the song, not the slot: a\n"
     "slot recorded again on the pedal shows \"Recorded on the pedal\". A song\n"
     "Kestrova has not seen yet is named without reading it."},
    {"library", -1,
     "library [--restore-copy | --let-go SHA256] [SEARCH]\n"
     "       library export FILE | library import FILE",
     "The songs of the song library whose name or notes contain SEARCH (all\n"
     "without it), most recently used first: name, length, tempo when known and\n"
     "the pedal slots that hold them. Needs no pedal.\n"
     "  export FILE     writes the whole library (names, tempo, notes, outlines\n"
     "                  and the cached songs) into one archive file\n"
     "  import FILE     merges such an archive into this computer's library: a\n"
     "                  song known on both keeps the newer name and notes, the\n"
     "                  other name and notes are kept in its notes; a damaged\n"
     "                  archive, or one from a newer Kestrova, changes nothing\n"
     "  --restore-copy  a damaged library goes back to its newest good copy\n"
     "                  (the damaged file is kept beside it)\n"
     "  --let-go SHA256 a song kept because no slot held it after an\n"
     "                  interrupted swap is kept no longer (its SHA-256 or\n"
     "                  enough of its start)"},
    {"copy", 2, "copy SLOT TARGET",
     "Copies the song in SLOT into TARGET, asking before it replaces a song. The\n"
     "copy is read from the pedal (or taken from the song cache when the library\n"
     "knows the song) and written anew: the two slots never share the pedal's\n"
     "memory."},
    {"move", 2, "move SLOT TARGET",
     "Moves the song in SLOT to TARGET, asking before it replaces a song. Only\n"
     "the slots' entries are rewritten; the audio does not cross the cable, so\n"
     "this takes a moment whatever the song's length."},
    {"swap", 2, "swap SLOT OTHER",
     "Swaps the songs of two slots, passing through an empty slot: only the\n"
     "slots' entries are rewritten. With no slot free, the first song goes\n"
     "through the song cache on this computer (read first unless the cache holds\n"
     "it) and is written anew, which takes as long as an import. If one of the\n"
     "two slots is empty the song is moved into it."},
    {"repair", 0, "repair [--keep SLOT]",
     "Settles what a move or swap cut short (power lost, cable pulled) left\n"
     "behind. One that Kestrova recorded before it began is finished; copy, move\n"
     "and swap do that first by themselves. Two slots holding the same song with\n"
     "no record of how are settled only with --keep: SLOT keeps the song, the\n"
     "other slot is emptied (its entry only; the song stays with SLOT)."},
    {"backup", 1, "backup [--verify] DIR",
     "Copies every song bit-exact into DIR: one WAV file per song holding the\n"
     "pedal's own bytes (46875 Hz, 24-bit, no conversion) and manifest.json\n"
     "(model, firmware, date, and each song's slot, length and SHA-256).\n"
     "A song the song cache holds is taken from it when the pedal's own sums\n"
     "over every block of its slot agree with the cached bytes.\n"
     "  --verify   read every song from the pedal all the same and compare it\n"
     "             with what the cache would have given"},
    {"restore", 1, "restore [--slots LIST] DIR",
     "Writes the songs of the back-up in DIR back into their slots, after a\n"
     "question when that replaces songs, and verifies every slot by reading it\n"
     "back. A back-up of another model, or one whose files do not match their\n"
     "SHA-256, is refused before anything is written.\n"
     "  --slots LIST   only these slots of the back-up, as numbers and ranges\n"
     "                 separated by commas (3,5-7); the other slots are left\n"
     "                 as they are"},
    {"check", 1, "check [--key PUB] PACK",
     "Checks every block of a firmware pack file and its signature (PACK.minisig\n"
     "beside it): signed by which key, for which product and version, not\n"
     "signed, or bad and why. --key checks against that minisign public key\n"
     "instead of the release keys. Needs no pedal."},
    {"update", 1,
     "update [--allow-unsigned] [--allow-downgrade] [--product ID] [--backup DIR]\n"
     "       PACK | --web [--server URL] [NAME]",
     "Updates the pedal's firmware from the pack file, after a question. A pack\n"
     "must be signed by a release key (PACK.minisig beside it); an unsigned\n"
     "pack is installed only with --allow-unsigned, a badly signed one never.\n"
     "The pack must be for the pedal's product. It cannot be stopped: the\n"
     "pedal must not be left half written.\n"
     "  --allow-downgrade  install a signed firmware older than the pedal's\n"
     "                 (--yes alone never does)\n"
     "  --product ID   which pedal this is (its product id, or its model name),\n"
     "                 needed when the pedal does not say (its device record\n"
     "                 reads erased, as after an interrupted update)\n"
     "  --backup DIR   back up every song into DIR first (as backup does); the\n"
     "                 update starts only once the back-up is complete, and a\n"
     "                 failed or stopped back-up leaves the pedal unchanged\n"
     "  --web [NAME]   the firmware NAME (as the window lists it, fw_V1.2.3 say)\n"
     "                 from the update server's list for this pedal, or the\n"
     "                 first it lists; it must be signed (--allow-unsigned does\n"
     "                 not apply)\n"
     "  --server URL   the update server's address (default: UpdateServer in\n"
     "                 Config.ini)"},
};

// A model by its table name (any case, spaces optional) or its number.
bool parse_model(const QString& text, unsigned int& id)
{
    // The text is either a number or a name, never tried as both: once toUInt accepts it, only ids
    // are compared. id is written only on a match, so a failed call leaves the caller's value
    // alone.
    bool numeric = false;
    const unsigned int number = text.toUInt(&numeric);
    // Both sides lose their spaces and are put in upper case, so "pulse track", "PulseTrack" and
    // "PULSE TRACK" all become PULSETRACK and match the same row.
    const QString wanted = text.simplified().remove(' ').toUpper();
    int count = 0;
    const SModelInfo* table = model_table(&count);
    for (int i = 0; i < count; ++i)
    {
        const QString name = QString::fromLatin1(table[i].name).remove(' ').toUpper();
        // The row for an unknown model can't be chosen, neither by its name nor by its number.
        if (table[i].id == MODEL_ID_UNKNOWN)
            continue;
        if ((numeric && table[i].id == number) || (!numeric && name == wanted))
        {
            id = table[i].id;
            return true;
        }
    }
    return false;
}

// The names for the error text of --model. Rows that share a name are listed once, where
// product_ids below lists each row, because there the id tells them apart.
QString model_names()
{
    QStringList names;
    int count = 0;
    const SModelInfo* table = model_table(&count);
    for (int i = 0; i < count; ++i)
        if (table[i].id != MODEL_ID_UNKNOWN && !names.contains(table[i].name))
            names << QString::fromLatin1(table[i].name);
    return names.join(", ");
}

// "10001 (RK-20), 10002 (PULSE TRACK), ...": every product id of the table.
QString product_ids()
{
    QStringList ids;
    int count = 0;
    const SModelInfo* table = model_table(&count);
    for (int i = 0; i < count; ++i)
        if (table[i].id != MODEL_ID_UNKNOWN)
            ids << QString("%1 (%2)").arg(table[i].id).arg(QString::fromLatin1(table[i].name));
    return ids.join(", ");
}

// The most slots any model has: the bound of --slots before a pedal is known.
unsigned int most_slots()
{
    // Starts at 0, so an empty table would give 0 and parse_slot_list would then refuse any slot.
    unsigned int most = 0;
    int count = 0;
    const SModelInfo* table = model_table(&count);
    for (int i = 0; i < count; ++i)
        most = qMax(most, table[i].song_count);
    return most;
}

// A value of a command's option, wherever it stands after the command.
bool take_option_value(QStringList& rest, const QString& option, QString& value, bool& given)
{
    // Returns false only when the option is the last word and has no value. An absent option
    // returns true with given false and value untouched, so callers test given before they judge
    // the value. Only the first occurrence is taken; a second one stays in rest and counts as an
    // ordinary word.
    const int at = rest.indexOf(option);
    given = at >= 0;
    if (!given)
        return true;
    if (at + 1 >= rest.size())
        return false;
    // The value goes first, while at still points to the option. From "--slots 3,5-7 DIR" this
    // takes "3,5-7", then "--slots", and leaves DIR. The next word is taken as the value whatever
    // it looks like, even with a leading dash.
    value = rest.takeAt(at + 1);
    rest.removeAt(at);
    return true;
}

// Marks the result as a usage error and hands it back, so a caller can report and leave in one
// return statement. Options parsed up to then stay in the result; the action says that it is not
// to be run.
SCliArguments& usage(SCliArguments& out, const QString& text)
{
    out.action = CLI_ACTION_USAGE;
    out.error = text;
    return out;
}

} // namespace

// Written by hand beside kCommands and not built from it: a command or option added to the table
// has to be added here as well. The exit statuses at the end are part of what scripts rely on.
const char kProgramHelp[] =
    "usage: kestrova-cli [--pedal NAME] [--virtual-pedal FILE ... [--model NAME]] [--json] "
    "[--yes]\n"
    "                    COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  pedals               every pedal connected: name, model, mode, port pair\n"
    "  info                 the connected pedal: port pair, model, firmware, mode, slots\n"
    "  list                 every slot: number (from 1), used or empty, bytes, length in seconds,\n"
    "                       name and tempo\n"
    "  export [--format wav|flac|aiff] SLOT FILE\n"
    "                       the song to a 48 kHz 24-bit WAV, FLAC or AIFF file\n"
    "  import [SHAPING] FILE SLOT\n"
    "                       any audio file the window imports, into the slot;\n"
    "                       trimmed, levelled, faded, crossfaded, or fitted to a\n"
    "                       tempo (cut or stretched) on request; --detect-tempo\n"
    "                       FILE prints its tempo (import --help)\n"
    "  delete SLOT\n"
    "  name SLOT TEXT       names the slot's song in the song library\n"
    "  library [--restore-copy | --let-go SHA256] [SEARCH]\n"
    "                       the library's songs and where they are\n"
    "  library export FILE | library import FILE\n"
    "                       the library to one archive file, or merged from one\n"
    "  copy SLOT TARGET     the song into a second slot\n"
    "  move SLOT TARGET     the song to another slot, without sending its audio\n"
    "  swap SLOT OTHER      the songs of two slots change places\n"
    "  repair [--keep SLOT] finishes a move or swap that was cut short\n"
    "  backup [--verify] DIR\n"
    "                       every song, bit-exact, plus a manifest\n"
    "  restore [--slots LIST] DIR\n"
    "                       writes the backup (or only slots such as 3,5-7) back and\n"
    "                       verifies every slot\n"
    "  check [--key PUB] PACK\n"
    "                       the whole-pack check and the signature, without a pedal\n"
    "  update [--allow-unsigned] [--allow-downgrade] [--product ID] [--backup DIR] PACK\n"
    "                       a firmware update from a signed pack file, after a\n"
    "                       back-up of every song when asked\n"
    "  update --web [--server URL] [NAME]\n"
    "                       the same from the update server's signed firmware\n"
    "\n"
    "Options:\n"
    "  --pedal NAME          the pedal to work on when several are connected: its\n"
    "                        name, its number or its model as 'pedals' lists them\n"
    "  --pedal-id ID         which pedal of the song library the connected one is,\n"
    "                        when its songs cannot tell ('pedals' lists the ids)\n"
    "  --virtual-pedal FILE  work on a virtual pedal whose flash is kept in FILE\n"
    "                        (created empty when missing); give it again for more\n"
    "  --model NAME          the model of a new virtual pedal (default PULSE TRACK)\n"
    "  --json                print only the result, as JSON\n"
    "  --yes                 answer Yes to every question\n"
    "  -h, --help            this text; COMMAND --help for one command\n"
    "  --version             the program's version\n"
    "\n"
    "With several pedals connected, a command without --pedal refuses and lists them.\n"
    "Without a terminal, a command that must ask refuses unless --yes is given.\n"
    "Exit status: 0 success, 1 failure (said on stderr), 2 usage error.\n";

// Reads a list such as "3,5-7" into the slot numbers 3, 5, 6, 7, counted from 1 and in the order
// given, not sorted. False comes with a text in error; out may then hold the entries read before
// the bad one, so it is of use only after true.
bool parse_slot_list(const QString& text, unsigned int maxSlot, QVector<unsigned int>& out,
                     QString& error)
{
    // Stores the translated message and returns false, so each check is a single return.
    // QT_TRANSLATE_NOOP at the calls only marks the literal for extraction; the translation
    // happens here, at run time, in the same context.
    auto say = [&error](const char* what, const QString& part)
    {
        error = QCoreApplication::translate("kestrova-cli", what).arg(part);
        return false;
    };
    // Checked before the split, which bounds the work done and the length of the text that a later
    // message may quote.
    if (text.size() > kMaxSlotListLength)
        return say(QT_TRANSLATE_NOOP("kestrova-cli",
                                     "--slots: the list is too long (at most %1 characters)"),
                   QString::number(kMaxSlotListLength));
    out.clear();
    // One entry more than there are slots, so a slot number counted from 1 is its own index; entry
    // 0 stays unused.
    QVector<bool> seen(int(maxSlot) + 1, false);
    for (const QString& part : text.split(','))
    {
        const QString item = part.trimmed();
        // Catches "3,,5", a comma at either end and an empty list, since split returns one empty
        // part for an empty text. The message quotes the whole list because the entry itself has
        // nothing to show.
        if (item.isEmpty())
            return say(QT_TRANSLATE_NOOP("kestrova-cli", "--slots: an empty entry in '%1'"), text);
        // Only the first dash splits. In "5-7-9" the second half is "7-9", which the digit test
        // refuses, and "-5" leaves an empty first half, which is refused too. A single number
        // serves as both ends of its range.
        const int dash = item.indexOf('-');
        const QString firstText = dash < 0 ? item : item.left(dash);
        const QString lastText = dash < 0 ? item : item.mid(dash + 1);
        // At most nine digits, so the largest value is 999999999 and fits a 32-bit unsigned int.
        // The characters are compared with '0' to '9' because QChar's own digit test accepts the
        // digits of other scripts as well.
        bool okFirst = false;
        bool okLast = false;
        // Digits only: no sign, no spaces inside, no other base.
        const bool digits = !firstText.isEmpty() && !lastText.isEmpty() && firstText.size() <= 9 &&
                            lastText.size() <= 9 &&
                            std::all_of(firstText.begin(), firstText.end(),
                                        [](QChar c) { return c >= '0' && c <= '9'; }) &&
                            std::all_of(lastText.begin(), lastText.end(),
                                        [](QChar c) { return c >= '0' && c <= '9'; });
        // Without the digit test passed, toUInt is not called and the ok flags stay false, which
        // leads to the message below.
        const unsigned int first = digits ? firstText.toUInt(&okFirst) : 0;
        const unsigned int last = digits ? lastText.toUInt(&okLast) : 0;
        if (!okFirst || !okLast)
            return say(
                QT_TRANSLATE_NOOP("kestrova-cli",
                                  "--slots: '%1' is not a slot number or a range such as 5-7"),
                item);
        // Comes before the range check, so "7-5" is told as backwards whether or not its ends are
        // valid slots. Equal ends, as in "5-5", are one slot.
        if (first > last)
            return say(QT_TRANSLATE_NOOP("kestrova-cli", "--slots: the range '%1' runs backwards"),
                       item);
        // Since first <= last holds here, testing the lower end against 1 and the upper end
        // against maxSlot covers the whole range. The message has two placeholders, so it is
        // filled in here and not by say.
        if (first < 1 || last > maxSlot)
        {
            error = QCoreApplication::translate("kestrova-cli",
                                                "--slots: '%1' is out of range (slots 1 to %2)")
                        .arg(item)
                        .arg(maxSlot);
            return false;
        }
        // last is at most maxSlot by now, so each index lies inside seen and the loop is bounded
        // by the number of slots.
        for (unsigned int slot = first; slot <= last; ++slot)
        {
            // Overlapping ranges count as a repeat too: "3-5,5" fails at slot 5 instead of listing
            // it twice.
            if (seen[int(slot)])
                return say(QT_TRANSLATE_NOOP("kestrova-cli", "--slots: slot %1 is given twice"),
                           QString::number(slot));
            seen[int(slot)] = true;
            out.append(slot);
        }
    }
    return true;
}

// The match is exact, with case: "List" is no command. The pointer leads into the static table, so
// it stays valid for the whole run and nobody frees it; nullptr means no such command.
const SCommandHelp* find_command(const QString& name)
{
    for (const SCommandHelp& c : kCommands)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

// args must not contain the program's own name, because the first word is already read as an
// option or the command.
SCliArguments parse_cli_arguments(QStringList args)
{
    SCliArguments out;
    SCliOptions& options = out.options;
    QString command;
    QStringList rest;
    bool help = false;
    bool modelGiven = false;
    while (!args.isEmpty())
    {
        const QString a = args.takeFirst();
        // Once the command is known, words are only collected, except for the help flags, which
        // count at any place. Program options therefore have to stand before the command: in "list
        // --json" the flag lands in rest, and list, which takes no words, answers with its usage.
        if (!command.isEmpty())
        {
            if (a == "-h" || a == "--help")
                help = true;
            else
                rest << a;
            continue;
        }
        if (a == "-h" || a == "--help")
            help = true;
        else if (a == "--version")
        {
            // Takes effect at once: words after it are not looked at, though an error before it
            // has already ended the parse.
            out.action = CLI_ACTION_VERSION;
            return out;
        }
        else if (a == "--json")
            options.json = true;
        else if (a == "--yes" || a == "-y")
            options.yes = true;
        else if (a == "--virtual-pedal" || a == "--model" || a == "--pedal" || a == "--pedal-id")
        {
            // These options share one check for a missing value. The value is the next word as it
            // stands, even if it begins with a dash.
            if (args.isEmpty())
                return usage(out, a + " needs a value");
            const QString value = args.takeFirst();
            if (a == "--virtual-pedal")
            {
                // One file, one pedal: two pedals saving into it would lose
                // one's songs.
                for (const QString& other : options.pedal_files)
                    if (QFileInfo(other).absoluteFilePath() == QFileInfo(value).absoluteFilePath())
                        return usage(out, "--virtual-pedal " + value + " given twice");
                // The paths are compared in absolute form, so in the folder /data both flash.bin
                // and /data/flash.bin name the same file. The order given is kept.
                options.pedal_files << value;
            }
            else if (a == "--pedal-id")
            {
                // An empty id is refused here, so an empty pedal_id means that the option was not
                // given; the upper limit is the library's own for a pedal key.
                if (value.isEmpty() || value.size() > SongLibrary::kMaxPedalKeyLength)
                    return usage(out, "--pedal-id needs an id that kestrova-cli pedals lists");
                options.pedal_id = value;
            }
            else if (a == "--pedal")
            {
                if (value.isEmpty())
                    return usage(out, "--pedal needs a name");
                options.pedal_name = value;
            }
            else if (!parse_model(value, options.model_id))
                return usage(out,
                             QString("unknown model '%1' (known: %2)").arg(value, model_names()));
            else
                modelGiven = true;
        }
        else if (a.startsWith('-'))
            return usage(out, "unknown option " + a);
        else
            command = a;
    }

    if (command.isEmpty())
    {
        // A help flag without a command asks for the general text, while no words at all is a
        // usage error.
        if (help)
        {
            out.action = CLI_ACTION_HELP;
            return out;
        }
        return usage(out, "no command given");
    }
    if (command == "help")
    {
        out.action = CLI_ACTION_HELP;
        // command stays nullptr for "help" alone and also for "help" with a word that names no
        // command, so the caller has to handle both alike.
        out.command = rest.isEmpty() ? nullptr : find_command(rest.first());
        return out;
    }
    // Looked up before help is considered, so "--help" with a misspelt command is an unknown
    // command and not a help page.
    const SCommandHelp* c = find_command(command);
    if (c == nullptr)
        return usage(out, "unknown command '" + command + "'");
    // Comes before the command's options are parsed: "import --help" works without FILE and SLOT,
    // and wrong options beside it are not reported.
    if (help)
    {
        out.action = CLI_ACTION_HELP;
        out.command = c;
        return out;
    }
    // Options of one command, wherever they stand after it.
    if (command == "update" && rest.removeAll("--allow-unsigned") > 0)
        options.allow_unsigned = true;
    // removeAll takes out each repeat of a flag, so giving it twice is the same as giving it once.
    // These flags leave the list before the options with values are read, so none of them can be
    // mistaken for a value.
    if (command == "update" && rest.removeAll("--allow-downgrade") > 0)
        options.allow_downgrade = true;
    if (command == "update" && rest.removeAll("--web") > 0)
        options.web = true;
    if (command == "update")
    {
        bool given = false;
        // The empty test needs given: without the option, server is empty as well, and that is no
        // error.
        if (!take_option_value(rest, "--server", options.server, given) ||
            (given && options.server.isEmpty()))
            return usage(out, "--server needs an address");
        // Relies on --web having been taken out above; the two may stand in either order.
        if (given && !options.web)
            return usage(out, "--server goes with --web");
    }
    if (command == "update")
    {
        QString text;
        bool given = false;
        // Accepts a model's name as well as its id, through the same lookup as --model. An unknown
        // value and a missing one give the same message, which lists every id.
        if (!take_option_value(rest, "--product", text, given) ||
            (given && !parse_model(text, options.product_id)))
            return usage(out,
                         QString("--product needs a product id (known: %1)").arg(product_ids()));
    }
    if (command == "restore")
    {
        QString text;
        bool given = false;
        if (!take_option_value(rest, "--slots", text, given))
            return usage(out, "--slots needs a list of slots such as 3,5-7");
        QString error;
        // Bounded by the model with the most slots, since no pedal is open yet. A slot that passes
        // here can still be one the connected pedal does not have.
        if (given && !parse_slot_list(text, most_slots(), options.restore_slots, error))
            return usage(out, error);
    }
    if (command == "update")
    {
        bool given = false;
        if (!take_option_value(rest, "--backup", options.backup_dir, given) ||
            (given && options.backup_dir.isEmpty()))
            return usage(out, "--backup needs a folder");
    }
    if (command == "check")
    {
        // The same steps as take_option_value, with the value removed before the option so that
        // the index holds.
        const int at = rest.indexOf("--key");
        if (at >= 0)
        {
            if (at + 1 >= rest.size())
                return usage(out, "--key needs a public key file");
            options.key_file = rest.takeAt(at + 1);
            rest.removeAt(at);
        }
    }
    if (command == "library")
    {
        const int at = rest.indexOf("--restore-copy");
        if (at >= 0)
        {
            options.restore_copy = true;
            rest.removeAt(at);
        }
        bool given = false;
        // Between 8 and 64 characters: 64 is a whole SHA-256 in hex, and fewer than 8 is refused
        // as too short a start. Since an empty value is refused too, let_go is empty exactly when
        // the option was not given, which the archive check below uses.
        if (!take_option_value(rest, "--let-go", options.let_go, given) ||
            (given && (options.let_go.size() < 8 || options.let_go.size() > 64)))
            return usage(out, "--let-go needs at least 8 hex digits of a kept song's SHA-256");
    }
    if (command == "export")
    {
        QString text;
        bool given = false;
        if (!take_option_value(rest, "--format", text, given) ||
            (given && !ExportFormat::from_name(text, options.export_format)))
            return usage(out, "--format needs wav, flac or aiff");
        // Remembered apart from the format itself, because the default value of export_format
        // looks the same as an explicit choice of it. Without the option the ending of FILE
        // decides, as the command's help says.
        options.export_format_given = given;
    }
    // "library export" alone wants its file, not a search for the word.
    if (command == "library" && !rest.isEmpty() &&
        (rest.first() == "export" || rest.first() == "import"))
    {
        // The word and its file, nothing else: "library export" has one word and is refused, as is
        // a second file name.
        if (rest.size() != 2)
            return usage(out, QString("usage: kestrova-cli [OPTIONS] %1").arg(c->usage));
        // takeFirst removes the word, so rest holds only the file and passes the test for at most
        // one word further down.
        options.archive = rest.takeFirst() == "export" ? CLI_ARCHIVE_EXPORT : CLI_ARCHIVE_IMPORT;
        // Working on an archive can't be combined with restoring a copy or letting a song go.
        if (options.restore_copy || !options.let_go.isEmpty())
            return usage(out, QString("usage: kestrova-cli [OPTIONS] %1").arg(c->usage));
    }
    if (command == "backup")
    {
        const int at = rest.indexOf("--verify");
        if (at >= 0)
        {
            options.verify = true;
            rest.removeAt(at);
        }
    }
    if (command == "repair")
    {
        const int at = rest.indexOf("--keep");
        if (at >= 0)
        {
            // Only the presence of a value is checked here. It stays text in keep_slot, and repair
            // turns it into a slot once the pedal is open.
            if (at + 1 >= rest.size())
                return usage(out, "--keep needs a slot");
            options.keep_slot = rest.takeAt(at + 1);
            rest.removeAt(at);
        }
    }
    if (command == "import")
    {
        // The two tempo flags are taken out before the shaping options are read, and
        // take_shaping_args is told whether a tempo estimate was asked for.
        const auto take_flag = [&rest](const char* flag) { return rest.removeAll(flag) > 0; };
        options.detect_tempo = take_flag("--detect-tempo");
        options.first_beat = take_flag("--first-beat");
        QString error;
        if (!take_shaping_args(rest, options.shaping, error, options.detect_tempo))
            return usage(out, error);
        // The first beat comes from the estimate, so the flag means nothing without it.
        if (options.first_beat && !options.detect_tempo)
            return usage(out, "--first-beat goes with --detect-tempo");
    }
    // update --web takes the firmware's name, or none for the newest;
    // import --detect-tempo FILE: the estimate alone, no slot.
    const int wanted = command == "update" && options.web ? -1 : c->args;
    // Tests what is left after the options: "import --detect-tempo loop.wav" leaves one word and
    // passes, while "import loop.wav" leaves one where two are needed and gets the usage line.
    const bool estimateOnly = command == "import" && options.detect_tempo && rest.size() == 1;
    // With wanted at 0 or more the count must match exactly; with -1 one word may be left or none.
    // An unknown option of a command fails here as well when it makes one word too many, as
    // "--foo" does in "delete --foo 3".
    if (!estimateOnly && (wanted >= 0 ? rest.size() != wanted : rest.size() > 1))
        return usage(out, QString("usage: kestrova-cli [OPTIONS] %1").arg(c->usage));
    // Tested only at the end because --model may stand before the --virtual-pedal it belongs to.
    if (modelGiven && options.pedal_files.isEmpty())
        return usage(out, "--model goes with --virtual-pedal");
    // The only place that sets the run action, reached after every check has passed. rest now
    // holds the command's plain words in the order they were typed.
    out.action = CLI_ACTION_RUN;
    out.command = c;
    out.rest = rest;
    return out;
}
