// kestrova-cli: the pedal's songs and firmware from the command line, built
// from the same libraries as the window (no widgets).
//
//   kestrova-cli [--virtual-pedal FILE [--model NAME]] [--json] [--yes] COMMAND [ARGS]
//
// Exit status: 0 success, 1 a failure said on stderr, 2 a usage error.
#include "cli/CCliCommands.h"
#include "cli/CCliProgress.h"
#include "cli/CTerminalPrompt.h"
#include "cli/CliCancel.h"
#include "device/ModelInfo.h"
#include "util/CPrompt.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>

#include <cstdio>

namespace
{

struct SCommandHelp
{
    const char* name;
    int args;
    const char* usage;
    const char* text;
};

const SCommandHelp kCommands[] = {
    {"info", 0, "info", "The connected pedal: model, firmware version, mode and slots."},
    {"list", 0, "list",
     "Every slot: number (from 1), used or empty, bytes, length in seconds, and\n"
     "the song's name and tempo from the song library (\"Recorded on the pedal\"\n"
     "for a song the library does not know)."},
    {"export", 2, "export SLOT FILE",
     "Saves the song in SLOT to FILE as a 48 kHz 24-bit WAV file (stereo for\n"
     "ORBIT DUO). An existing FILE is replaced only after a question, and only\n"
     "once the whole song was read; Ctrl-C leaves no file behind."},
    {"import", 2, "import FILE SLOT",
     "Converts the audio FILE to the pedal's format (46875 Hz, 24-bit) and\n"
     "writes it into SLOT, asking before it replaces a song. Ctrl-C stops at the\n"
     "next flash page: the slot keeps its old song or stays empty."},
    {"delete", 1, "delete SLOT", "Deletes the song in SLOT, after a question."},
    {"name", 2, "name SLOT TEXT",
     "Names the song in SLOT. The name is kept in the song library on this\n"
     "computer (the pedal stores none) and follows the song, not the slot: a\n"
     "slot recorded again on the pedal shows \"Recorded on the pedal\". A song\n"
     "Kestrova has not seen yet is named without reading it."},
    {"library", -1, "library [SEARCH]",
     "The songs of the song library whose name or notes contain SEARCH (all\n"
     "without it), most recently used first: name, length, tempo when known and\n"
     "the pedal slots that hold them. Needs no pedal."},
    {"backup", 1, "backup DIR",
     "Copies every song bit-exact into DIR: one WAV file per song holding the\n"
     "pedal's own bytes (46875 Hz, 24-bit, no conversion) and manifest.json\n"
     "(model, firmware, date, and each song's slot, length and SHA-256)."},
    {"restore", 1, "restore DIR",
     "Writes the songs of the back-up in DIR back into their slots, after a\n"
     "question when that replaces songs, and verifies every slot by reading it\n"
     "back. A back-up of another model, or one whose files do not match their\n"
     "SHA-256, is refused before anything is written."},
    {"check", 1, "check [--key PUB] PACK",
     "Checks every block of a firmware pack file and its signature (PACK.minisig\n"
     "beside it): signed by which key, for which product and version, not\n"
     "signed, or bad and why. --key checks against that minisign public key\n"
     "instead of the release keys. Needs no pedal."},
    {"update", 1, "update [--allow-unsigned] PACK",
     "Updates the pedal's firmware from the pack file, after a question. A pack\n"
     "must be signed by a release key (PACK.minisig beside it); an unsigned\n"
     "pack is installed only with --allow-unsigned, a badly signed one never.\n"
     "It cannot be stopped: the pedal must not be left half written."},
};

const char kProgramHelp[] =
    "usage: kestrova-cli [--virtual-pedal FILE [--model NAME]] [--json] [--yes] COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  info                 the connected pedal: model, firmware version, mode, slots\n"
    "  list                 every slot: number (from 1), used or empty, bytes, length in seconds,\n"
    "                       name and tempo\n"
    "  export SLOT FILE     the song to a 48 kHz 24-bit WAV file\n"
    "  import FILE SLOT     any audio file the window imports, into the slot\n"
    "  delete SLOT\n"
    "  name SLOT TEXT       names the slot's song in the song library\n"
    "  library [SEARCH]     the library's songs and where they are\n"
    "  backup DIR           every song, bit-exact, plus a manifest\n"
    "  restore DIR          writes the backup back and verifies every slot\n"
    "  check [--key PUB] PACK\n"
    "                       the whole-pack check and the signature, without a pedal\n"
    "  update [--allow-unsigned] PACK\n"
    "                       a firmware update from a signed pack file\n"
    "\n"
    "Options:\n"
    "  --virtual-pedal FILE  work on a virtual pedal whose flash is kept in FILE\n"
    "                        (created empty when missing)\n"
    "  --model NAME          the model of a new virtual pedal (default PULSE TRACK)\n"
    "  --json                print only the result, as JSON\n"
    "  --yes                 answer Yes to every question\n"
    "  -h, --help            this text; COMMAND --help for one command\n"
    "\n"
    "Without a terminal, a command that must ask refuses unless --yes is given.\n"
    "Exit status: 0 success, 1 failure (said on stderr), 2 usage error.\n";

const SCommandHelp* find_command(const QString& name)
{
    for (const SCommandHelp& c : kCommands)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

int usage_error(const QString& text)
{
    std::fprintf(stderr, "kestrova-cli: %s\nTry 'kestrova-cli --help'.\n",
                 text.toLocal8Bit().constData());
    return CLI_USAGE;
}

void print_command_help(const SCommandHelp& c)
{
    std::printf("usage: kestrova-cli [OPTIONS] %s\n\n%s\n", c.usage, c.text);
}

// A model by its table name (any case, spaces optional) or its number.
bool parse_model(const QString& text, unsigned int& id)
{
    bool numeric = false;
    const unsigned int number = text.toUInt(&numeric);
    const QString wanted = text.simplified().remove(' ').toUpper();
    int count = 0;
    const SModelInfo* table = model_table(&count);
    for (int i = 0; i < count; ++i)
    {
        const QString name = QString::fromLatin1(table[i].name).remove(' ').toUpper();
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

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("kestrova-cli");
    CliCancel::install();
    // The libraries' flash traces are for developers, not for a terminal.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules("*.debug=false");

    SCliOptions options;
    QStringList args = app.arguments().mid(1);
    QString command;
    QStringList rest;
    bool help = false;
    bool modelGiven = false;
    while (!args.isEmpty())
    {
        const QString a = args.takeFirst();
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
        else if (a == "--json")
            options.json = true;
        else if (a == "--yes" || a == "-y")
            options.yes = true;
        else if (a == "--virtual-pedal" || a == "--model")
        {
            if (args.isEmpty())
                return usage_error(a + " needs a value");
            const QString value = args.takeFirst();
            if (a == "--virtual-pedal")
                options.pedal_file = value;
            else if (!parse_model(value, options.model_id))
                return usage_error(
                    QString("unknown model '%1' (known: %2)").arg(value, model_names()));
            else
                modelGiven = true;
        }
        else if (a.startsWith('-'))
            return usage_error("unknown option " + a);
        else
            command = a;
    }

    if (command.isEmpty())
    {
        if (help)
        {
            std::printf("%s", kProgramHelp);
            return CLI_OK;
        }
        return usage_error("no command given");
    }
    if (command == "help")
    {
        const SCommandHelp* c = rest.isEmpty() ? nullptr : find_command(rest.first());
        if (c)
            print_command_help(*c);
        else
            std::printf("%s", kProgramHelp);
        return CLI_OK;
    }
    const SCommandHelp* c = find_command(command);
    if (c == nullptr)
        return usage_error("unknown command '" + command + "'");
    if (help)
    {
        print_command_help(*c);
        return CLI_OK;
    }
    // Options of one command, wherever they stand after it.
    if (command == "update" && rest.removeAll("--allow-unsigned") > 0)
        options.allow_unsigned = true;
    if (command == "check")
    {
        const int at = rest.indexOf("--key");
        if (at >= 0)
        {
            if (at + 1 >= rest.size())
                return usage_error("--key needs a public key file");
            options.key_file = rest.takeAt(at + 1);
            rest.removeAt(at);
        }
    }
    if (c->args >= 0 ? rest.size() != c->args : rest.size() > 1)
        return usage_error(QString("usage: kestrova-cli [OPTIONS] %1").arg(c->usage));
    if (modelGiven && options.pedal_file.isEmpty())
        return usage_error("--model goes with --virtual-pedal");

    CTerminalPrompt prompt(options.yes);
    CPrompt::set_instance(&prompt);
    CCliProgress progress(options.json                            ? CCliProgress::STYLE_NONE
                          : CTerminalPrompt::stderr_is_terminal() ? CCliProgress::STYLE_BAR
                                                                  : CCliProgress::STYLE_LINES);
    int status = CLI_USAGE;
    {
        CCliCommands run(options, prompt, progress);
        if (command == "info")
            status = run.info();
        else if (command == "list")
            status = run.list();
        else if (command == "export")
            status = run.export_song(rest[0], rest[1]);
        else if (command == "import")
            status = run.import_song(rest[0], rest[1]);
        else if (command == "delete")
            status = run.delete_song(rest[0]);
        else if (command == "name")
            status = run.name(rest[0], rest[1]);
        else if (command == "library")
            status = run.library(rest.value(0));
        else if (command == "backup")
            status = run.backup(rest[0]);
        else if (command == "restore")
            status = run.restore(rest[0]);
        else if (command == "check")
            status = run.check(rest[0]);
        else if (command == "update")
            status = run.update(rest[0]);
    }
    CPrompt::set_instance(nullptr);
    return status;
}
