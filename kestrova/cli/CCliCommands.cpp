/*
 * Carries out the kestrova-cli commands for songs, back-ups, firmware packs and the song library.
 * A command that needs the pedal opens it, checks the slot, asks the user, does the work and then
 * ends in finish or failed, which save the pedal and settle the exit status. The library, its
 * cache and the slot names are made on first use by open_library, and names points them at the
 * connected pedal before they are used. Results go to stdout as text or as one JSON value, errors
 * to stderr.
 */
#include "cli/CCliCommands.h"

#include "audio/CSongConvert.h"
#include "audio/CTempoDetector.h"
#include "audio/CWave.h"
#include "cli/CCliProgress.h"
#include "cli/CTerminalPrompt.h"
#include "cli/CliCancel.h"
#include "device/ModelInfo.h"
#include "firmware/CFirmwareUpdater.h"
#include "firmware/CMyHttp.h"
#include "firmware/CPackCheck.h"
#include "firmware/CPackFile.h"
#include "firmware/CPackSignature.h"
#include "firmware/CWebFirmwareList.h"
#include "library/CLibraryArchive.h"
#include "library/CSlotNames.h"
#include "library/CSongCache.h"
#include "library/CSongLibrary.h"
#include "song/CSongBackup.h"
#include "song/LooperResultText.h"
#include "util/CSettings.h"
#include "util/TUVO.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QSaveFile>
#include <QSet>

#include <cstdio>
#include <new>

namespace
{
// The pedals' own sample rate; every import is converted to it.
const quint32 kSongRate = 46875;

SSongFormat song_format(const SNandFlashConfig& nand)
{
    // The rate here is the one in the model's record, while import_song builds its format with
    // kSongRate.
    return {quint16(nand.channels), nand.sample_rate, nand.frame_size};
}

void out_line(const QString& text)
{
    // Text goes out in the terminal's local encoding, and the flush lets a reader on a pipe see
    // each line as soon as it is written.
    std::printf("%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

double song_seconds(const SNandFlashConfig& nand, quint64 bytes)
{
    // Bytes per second: mono 24-bit at 46875 Hz is 140625, so 1406250 bytes last 10 seconds.
    // Starting from a double keeps the product from overflowing an integer, and a record with a
    // zero in it gives 0 seconds instead of a division by zero.
    const double perSecond = double(nand.sample_rate) * nand.channels * nand.bits_per_sample / 8;
    return perSecond > 0 ? bytes / perSecond : 0;
}

// Prints the numbers as they are, so callers pass slots counted from 1 and not store indexes.
QString slot_list(const QVector<unsigned int>& taken)
{
    QStringList parts;
    for (unsigned int s : taken)
        parts << QString::number(s);
    return parts.join(", ");
}

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QJsonObject signature_json(const SPackSignature& sig)
{
    QJsonObject o;
    static const char* const kStates[] = {"unsigned", "signed", "bad"};
    // The state is used as an index into kStates, so the order of the words must follow the values
    // of the enum. A new state needs a new word here.
    o["state"] = kStates[sig.state];
    if (!sig.key_id.isEmpty())
        o["key_id"] = sig.key_id;
    // Product and version are given only for a good signature; for the other states nothing
    // vouches for them. Numbers go out as double because QJsonValue has no unsigned type, and a
    // double holds each 32-bit value exactly.
    if (sig.state == SPackSignature::SIG_GOOD)
    {
        o["product"] = double(sig.product);
        o["version"] = TUVO::convert_version_to_str(sig.version);
    }
    if (sig.state == SPackSignature::SIG_BAD)
        o["error"] = sig.error;
    return o;
}

// A public key file named on the command line, read within its format's bound.
bool read_public_key(const QString& path, SMinisignPublicKey& key, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        error = QString("cannot read the key '%1': %2").arg(native(path), file.errorString());
        return false;
    }
    // One byte more than the bound is read, so a file that is too long reaches the parser as too
    // long and not as a cut text that might pass, while a huge file is never read whole.
    const QByteArray text = file.read(qint64(MinisignFormat::kMaxPublicKeyFileBytes) + 1);
    if (!CMinisign::parse_public_key(text.constData(), std::size_t(text.size()), key, error))
    {
        // The parser's own message is wrapped in one that names the file. Both arguments go in
        // with one arg call, so a path that contains %2 is not filled in a second time.
        error = QString("the key '%1' is not a minisign public key: %2").arg(native(path), error);
        return false;
    }
    return true;
}
// Looks texts up in the context "kestrova-cli". Other texts here name "CCliCommands" as their
// context, and a text moved from one to the other no longer finds its translation and shows its
// source words.
QString tr(const char* text)
{
    return QCoreApplication::translate("kestrova-cli", text);
}
} // namespace

CCliCommands::CCliCommands(const SCliOptions& options, CTerminalPrompt& prompt,
                           CCliProgress& progress)
    : m_options(options), m_prompt(prompt), m_progress(progress)
{
}

// Defined here, where the library, cache and names classes are complete; the owning pointers that
// open_library fills need that to delete them.
CCliCommands::~CCliCommands() = default;

// Makes the library, the cache and the slot names together on the first call, so testing
// m_pLibrary alone covers all three. The names work on the other two, which is why they come last.
// The library is returned even when it could not be opened, so callers ask is_available before
// they rely on its contents.
CSongLibrary& CCliCommands::open_library()
{
    if (!m_pLibrary)
    {
        m_pLibrary = std::make_unique<CSongLibrary>();
        m_pCache = std::make_unique<CSongCache>(QString(), CSongCache::limit_from_settings());
        m_pNames = std::make_unique<CSlotNames>(*m_pLibrary, m_pCache.get());
        // Said inside the first call only, so a command that comes through here several times
        // reports a broken library once.
        const QString error = m_pNames->unreported_error();
        if (!error.isEmpty())
            std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        // The hint appears only where it helps: the library has an error, a good copy exists, and
        // the user is not already running --restore-copy.
        if (!error.isEmpty() && !m_options.restore_copy &&
            !m_pLibrary->newest_good_copy().isEmpty())
            std::fprintf(stderr, "%s\n",
                         tr("kestrova-cli library --restore-copy goes back to it.")
                             .toLocal8Bit()
                             .constData());
    }
    return *m_pLibrary;
}

// Points the slot names at the right pedal and returns them. The pedal must be connected, as its
// device record gives the model. With refresh set, the names are also matched again with what the
// store holds; callers that run before the songs are loaded, or that need no new match, pass
// false.
CSlotNames& CCliCommands::names(bool refresh)
{
    open_library();
    // Until its songs tell which pedal this is, the one of its model seen
    // last stands in (its page hints serve the first load).
    const SDeviceInfo& dev = m_pedal.usb().m_sDeviceInfo;
    // An identity counts only for the model it was made for. While open_pedal is still loading the
    // songs there is none yet, so the hints for that load come from the pedal of this model seen
    // last.
    if (m_sIdentity.key.isEmpty() || m_sIdentity.model_id != dev.model_id)
        m_pNames->set_pedal(m_pLibrary->last_seen_pedal(dev.model_id, port_key()));
    else
        m_pNames->set_pedal(m_sIdentity);
    if (refresh)
        m_pNames->refresh(m_pedal.store(), m_pedal.usb());
    return *m_pNames;
}

int CCliCommands::failed(const QString& text)
{
    // An empty text means there is nothing to add, as when the user has just answered no to a
    // question. The status is still CLI_FAILED and the pedal is still saved.
    if (!text.isEmpty())
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return finish(CLI_FAILED);
}

int CCliCommands::finish(int status)
{
    // Runs after failures as well, since a command that stopped half-way may already have changed
    // slots. A failed save turns any status, CLI_OK included, into CLI_FAILED.
    if (!m_pedal.save())
    {
        std::fprintf(stderr, "%s\n", m_pedal.error().toLocal8Bit().constData());
        return CLI_FAILED;
    }
    return status;
}

void CCliCommands::print_json(const QJsonValue& value)
{
    // A JSON document is an array or an object, so a value of any other kind would print as {}.
    // The compact form keeps the output on one line, and it is UTF-8 whatever the terminal's
    // encoding.
    const QByteArray text = value.isArray()
                                ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    std::printf("%s\n", text.constData());
    std::fflush(stdout);
}

bool CCliCommands::prepare_pedal()
{
    // The pedal files and the wanted name must be set before the first connect or search, so
    // open_pedal, pedals and info each call this first. The first file that cannot be used ends
    // the command.
    for (const QString& file : m_options.pedal_files)
    {
        if (!m_pedal.use_virtual(file, m_options.model_id))
        {
            std::fprintf(stderr, "%s\n", m_pedal.error().toLocal8Bit().constData());
            return false;
        }
    }
    m_pedal.set_wanted(m_options.pedal_name);
    return true;
}

// Connects and, with songs set, also loads the song list and finds out which pedal this is. The
// page hints are given from a callback, because the store they go into is at hand only while the
// connection is being made. An error has been printed by the time this returns false.
bool CCliCommands::open_pedal(bool songs)
{
    if (!prepare_pedal())
        return false;
    // The library knows where each slot's directory was: the list loads with fewer reads.
    const bool ok = songs ? m_pedal.connect_songs([this](CLooperSongData& store)
                                                  { names(false).hint_pages(store); })
                          : m_pedal.connect(true);
    if (!ok)
        std::fprintf(stderr, "%s\n", m_pedal.error().toLocal8Bit().constData());
    // Identification compares songs, so it runs only after the list has loaded.
    return ok && (!songs || identify_pedal());
}

QString CCliCommands::port_key()
{
    // The port's name, without the numbers the system gives by plug order:
    // the key a new pedal gets.
    const SDeviceInfo& dev = m_pedal.usb().m_sDeviceInfo;
    // Both the guess in names and the match in identify_pedal start from this key, so the two must
    // get it from the same place.
    return CSongLibrary::pedal_key(dev.model_id, dev.aux_word,
                                   QString::fromStdString(m_pedal.connected().name));
}

// Settles m_sIdentity, which names uses from then on. A pedal id given by the user must be a known
// one of this model, or the command ends; without one, the library compares the songs. Only an
// unknown id returns false: an undecided match prints its candidates and goes on.
bool CCliCommands::identify_pedal()
{
    CSlotNames& slotNames = names(false);
    // Songs can be read and written without a library, so its absence does not stop the command.
    // The identity then stays empty.
    if (!m_pLibrary->is_available())
        return true;
    const unsigned int model = m_pedal.usb().m_sDeviceInfo.model_id;
    if (!m_options.pedal_id.isEmpty())
    {
        // The model must agree as well as the key, so an id that belongs to another model is
        // refused like an unknown one.
        for (const SPedalRecord& p : m_pLibrary->pedals())
            if (p.model_id == model && p.key == m_options.pedal_id)
            {
                m_sIdentity = {p.key, model};
                slotNames.set_pedal(m_sIdentity);
                return true;
            }
        std::fprintf(stderr,
                     "kestrova-cli: the song library knows no pedal '%s' of this model; "
                     "kestrova-cli pedals lists them\n",
                     m_options.pedal_id.toLocal8Bit().constData());
        return false;
    }
    const SPedalMatch match = slotNames.identify(m_pedal.store(), m_pedal.usb(), model, port_key());
    m_sIdentity = {match.key, model};
    slotNames.set_pedal(m_sIdentity);
    // Even an undecided match carries a key, which has been set above. The list goes to stderr, so
    // JSON on stdout stays readable.
    if (!match.decided)
    {
        QString text = tr("The song library cannot tell which pedal this is; it is taken as a new "
                          "one. If it is one of these, give --pedal-id:");
        for (const SPedalCandidate& c : match.candidates)
            text += "\n  " + pedal_line(c.pedal, c.songs);
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
    return true;
}

QString CCliCommands::pedal_line(const SPedalRecord& pedal, const QStringList& songs)
{
    // The bracket opened here is closed at the return, after the optional parts: "KEY (last seen
    // TIME, LABEL: SONG, SONG)". Label and songs are left out when empty.
    QString line = tr("%1 (last seen %2").arg(pedal.key, pedal.last_seen.toString(Qt::ISODate));
    if (!pedal.label.isEmpty())
        line += ", " + pedal.label;
    if (!songs.isEmpty())
        line += ": " + songs.join(", ");
    return line + ")";
}

// Turns the slot number a user types, counted from 1, into the store's index, counted from 0: "3"
// gives 2. Empty text, words, negative numbers and numbers above the model's count are refused
// with a message, and index is then left alone. The count comes from the store, so the pedal must
// be open; callers answer a false with CLI_USAGE.
bool CCliCommands::parse_slot(const QString& text, unsigned int& index)
{
    bool ok = false;
    const unsigned int slot = text.toUInt(&ok);
    const unsigned int count = m_pedal.store().get_song_count();
    if (!ok || slot < 1 || slot > count)
    {
        const SModelInfo* model = m_pedal.model();
        std::fprintf(stderr, "kestrova-cli: no slot '%s': the %s has slots 1 to %u\n",
                     text.toLocal8Bit().constData(), model ? model->name : "pedal", count);
        return false;
    }
    index = slot - 1;
    return true;
}

// Describes a slot after a stopped write. Here index counts from 0 and hadSong tells whether the
// slot held a song before the command began, so callers must note that before they write.
QString CCliCommands::slot_outcome(unsigned int index, bool hadSong)
{
    // The pedal is asked again: what it holds now is the only thing worth saying.
    if (m_pedal.store().load_song_info() != ACTION_OK)
        return "Load song info failed !";
    const bool has = m_pedal.store().is_file_exist(index);
    if (has && hadSong)
        return QString("Slot %1 keeps its old song.").arg(index + 1);
    // The order of the tests matters: the last line is reached only when the slot was empty before
    // and holds a song now.
    if (!has)
        return QString("Slot %1 is empty.").arg(index + 1);
    return QString("Slot %1 holds a song.").arg(index + 1);
}

// Lists the connected pedals and, in the text form, those the library knows. Finding none is an
// answer and not a failure: the JSON is then an empty array, the text says so on stderr, and the
// status is CLI_OK.
int CCliCommands::pedals()
{
    if (!prepare_pedal())
        return finish(CLI_FAILED);
    std::vector<SPedalPort> found;
    if (!m_pedal.pedals(found))
        return failed(m_pedal.error());
    if (m_options.json)
    {
        QJsonArray rows;
        for (size_t i = 0; i < found.size(); ++i)
        {
            const SPedalPort& p = found[i];
            QJsonObject o;
            // Pedals are numbered from 1, in the order the search found them.
            o["pedal"] = int(i + 1);
            o["name"] = p.display_name();
            o["in"] = int(p.in_index);
            o["out"] = int(p.out_index);
            o["model"] = CCliPedal::model_name(p);
            o["model_id"] = double(p.info.model_id);
            o["mode"] = p.mode == TRANSFER_MODE_8BIT ? "update" : "app";
            o["firmware"] = TUVO::convert_version_to_str(p.info.firmware_version);
            rows.append(o);
        }
        print_json(rows);
    }
    else if (found.empty())
        std::fprintf(stderr, "No device connected !\n");
    else
        out_line(CCliPedal::pedal_lines(found));
    // The pedals the song library knows, by the id --pedal-id takes.
    if (!m_options.json)
    {
        open_library();
        QStringList known;
        // These are the keys that identify_pedal accepts, and they are listed whether or not the
        // pedal is connected. A model without a record shows its number.
        for (const SPedalRecord& p : m_pLibrary->pedals())
        {
            const SModelInfo* model = get_model_info(p.model_id);
            known << QString("  %1: %2")
                         .arg(model ? QString::fromLatin1(model->name)
                                    : QString::number(p.model_id),
                              pedal_line(p, QStringList()));
        }
        if (!known.isEmpty())
            out_line(tr("Pedals the song library knows (--pedal-id):") + "\n" + known.join("\n"));
    }
    // A search that was cut short still counts as a success, so the user is told that the list may
    // lack some pedals.
    if (m_pedal.search_cut())
        std::fprintf(stderr, "The search stopped before every MIDI port was tried; more "
                             "pedals may be connected.\n");
    return finish(CLI_OK);
}

int CCliCommands::info()
{
    if (!prepare_pedal())
        return finish(CLI_FAILED);
    // Identifying needs no update mode; nothing is asked of the pedal.
    if (!m_pedal.connect(false))
        return failed(m_pedal.error());
    const SDeviceInfo& dev = m_pedal.usb().m_sDeviceInfo;
    // A null model means the id has no record. The command then still reports the ports, firmware
    // and mode, with "Unknown Device" as the name and 0 slots.
    const SModelInfo* model = m_pedal.model();
    const QString name = model ? QString::fromLatin1(model->name) : QString("Unknown Device");
    const QString mode = m_pedal.usb().is_in_update_mode() ? "update" : "app";
    const unsigned int slotCount = model ? model->song_count : 0;
    const QString version = "V" + TUVO::convert_version_to_str(dev.firmware_version);
    if (m_options.json)
    {
        QJsonObject o;
        o["model"] = name;
        o["model_id"] = double(dev.model_id);
        o["firmware"] = TUVO::convert_version_to_str(dev.firmware_version);
        o["mode"] = mode;
        o["slots"] = int(slotCount);
        o["pedal"] = m_pedal.connected().display_name();
        print_json(o);
    }
    else
    {
        out_line("Pedal:    " + m_pedal.connected().display_name() +
                 QString(" (ports in %1, out %2)")
                     .arg(m_pedal.connected().in_index)
                     .arg(m_pedal.connected().out_index));
        out_line("Model:    " + name);
        out_line("Firmware: " + version);
        out_line("Mode:     " + mode);
        out_line("Slots:    " + QString::number(slotCount));
    }
    return finish(CLI_OK);
}

// Prints a row for each slot, empty ones included. The slots come from the store, while names and
// tempos come from the library and are left out when it cannot be opened.
int CCliCommands::list()
{
    int status = CLI_OK;
    if (!open_songs(SLOTS_READ, status))
        return status;
    CLooperSongData& store = m_pedal.store();
    const SNandFlashConfig& nand = *m_pedal.model()->nand_config;
    CSlotNames& slotNames = names();
    const bool named = m_pLibrary->is_available();
    QJsonArray rows;
    for (unsigned int i = 0; i < store.get_song_count(); ++i)
    {
        const bool used = store.is_file_exist(i);
        // The length is asked only for a slot that holds a song; an empty one counts as 0 bytes
        // and 0 seconds.
        const quint32 bytes = used ? store.get_file_length(i) : 0;
        const double seconds = song_seconds(nand, bytes);
        const double tempo = slotNames.tempo(i);
        if (m_options.json)
        {
            QJsonObject o;
            o["slot"] = int(i + 1);
            o["used"] = used;
            o["bytes"] = double(bytes);
            // Rounds to milliseconds: 12.34567 becomes 12346 and then 12.346.
            o["seconds"] = qRound(seconds * 1000) / 1000.0;
            if (used && named)
            {
                // An unrecognised song gets known: false and a null name in JSON, so a script can
                // tell it from a song with that title. The text form prints whatever title gives.
                const bool known = slotNames.entries()[int(i)].match != SLOT_UNKNOWN;
                o["known"] = known;
                o["name"] = known ? QJsonValue(slotNames.title(i)) : QJsonValue();
                if (tempo > 0)
                    o["tempo_bpm"] = tempo;
            }
            rows.append(o);
        }
        else if (used)
        {
            QString line =
                QString::asprintf("%3u  used   %10u bytes  %8.2f s", i + 1, bytes, seconds);
            if (named)
                line += "  " + slotNames.title(i);
            if (tempo > 0)
                line += QString("  %1 BPM").arg(tempo);
            out_line(line);
        }
        else
            out_line(QString::asprintf("%3u  empty", i + 1));
    }
    if (m_options.json)
        print_json(rows);
    return finish(CLI_OK);
}

int CCliCommands::export_song(const QString& slotText, const QString& path)
{
    // A path that cannot be used is refused before the pedal is opened or the user is asked
    // anything.
    const QString refused = TUVO::disk_path_error(path);
    if (!refused.isEmpty())
        return failed(refused);
    int status = CLI_OK;
    if (!open_songs(SLOTS_READ, status))
        return status;
    unsigned int index = 0;
    if (!parse_slot(slotText, index))
        return finish(CLI_USAGE);
    CLooperSongData& store = m_pedal.store();
    if (!store.is_file_exist(index))
        return failed(QString("Slot %1 is empty.").arg(index + 1));
    if (QFileInfo::exists(path) &&
        !m_prompt.question("Export", QString("'%1' already exists, replace it?").arg(native(path))))
        return failed(QString());

    // The song goes to a file of a unique name beside the chosen one, which
    // it replaces only when whole: a stop or a failure leaves no partial
    // file behind. A new file gets the user's umask, a replaced one keeps
    // its mode.
    QSaveFile tmp(path);
    if (!tmp.open(QIODevice::WriteOnly))
        return failed(QString("Open file '%1' failed, it may be occupied by other process")
                          .arg(QFileInfo(path).fileName()));

    const unsigned int length = store.get_file_length(index);
    // Asks for at least one byte, so a song of length 0 still gets a valid pointer. The nothrow
    // form gives null when memory runs out, which is reported below. The buffer belongs to this
    // method, and each return from here on must come after its delete[].
    unsigned char* buffer = new (std::nothrow) unsigned char[length ? length : 1];
    if (buffer == nullptr)
        return failed("Not enough memory to read the song.");
    m_progress.begin("export");
    const ELooperActionResult result = store.read_file(index, buffer, length, &m_progress);
    // Puts the bar at its full length, in case the last report came before the last bytes.
    if (result == ACTION_OK)
        m_progress.show(length, length);
    m_progress.end();
    if (result != ACTION_OK)
    {
        delete[] buffer;
        // Returning without commit makes QSaveFile drop its temporary file, which is why the
        // message can say that the old file is as it was.
        if (result == LOOPER_CANCELLED)
            return failed(
                QString("Cancelled: no file was written; '%1' is as it was.").arg(native(path)));
        return failed(looper_result_text(result));
    }

    // The window's conversion: 48 kHz, 24 bits, the model's channels.
    const SNandFlashConfig& nand = *m_pedal.model()->nand_config;
    // The library gets the song as the pedal holds it, before the conversion below. What was
    // learnt from the read is thus kept even if writing the file fails.
    names().record_read(index, buffer, length, nand, store, m_pedal.usb(),
                        QFileInfo(path).completeBaseName());
    const SSongFormat format = song_format(nand);
    const quint16 channels = format.channels;
    // A format given on the command line wins over the one that the file name suggests.
    const EExportFormat fileFormat =
        m_options.export_format_given ? m_options.export_format : ExportFormat::for_path(path);
    QString error;
    m_progress.begin("convert");
    const bool converted = ExportFormat::write_song(
        buffer, length, format, fileFormat, tmp, error, QFileInfo(path).absolutePath(),
        [this](quint64 d, quint64 t) { m_progress.show(d, t); });
    m_progress.end();
    delete[] buffer;
    // An error on the file itself is told apart from one in the conversion, whose own text is
    // used.
    if (!converted)
        return failed(tmp.error() != QFileDevice::NoError
                          ? QString("Write file '%1' failed, the disk may be full")
                                .arg(QFileInfo(path).fileName())
                          : error);
    // A stop asked for during the conversion takes effect here, the last point before the commit
    // replaces the chosen file.
    if (CliCancel::flag().load())
        return failed(
            QString("Cancelled: no file was written; '%1' is as it was.").arg(native(path)));
    // The flush has to come before the checks: it pushes out buffered bytes, so that a full disk
    // shows in error() and size() counts the whole file.
    tmp.flush();
    // A negative size means the format's length cannot be told beforehand; then only the error
    // state decides.
    const qint64 expected = ExportFormat::expected_size(fileFormat, length, format);
    const bool whole =
        tmp.error() == QFileDevice::NoError && (expected < 0 || tmp.size() == expected);
    if (!whole)
        tmp.cancelWriting();
    // commit renames the temporary file over the chosen one. The test stops at a file that is not
    // whole, so that one is never committed.
    if (!whole || !tmp.commit())
        return failed(QString("Write file '%1' failed, the disk may be full")
                          .arg(QFileInfo(path).fileName()));

    if (m_options.json)
    {
        QJsonObject o;
        o["slot"] = int(index + 1);
        o["file"] = path;
        o["bytes"] = double(QFileInfo(path).size());
        o["sample_rate"] = int(CSongConvert::kExportRate);
        o["channels"] = int(channels);
        o["format"] = ExportFormat::suffix(fileFormat);
        print_json(o);
    }
    else
        out_line(QString("Exported slot %1 to '%2'.").arg(index + 1).arg(native(path)));
    return finish(CLI_OK);
}

// Reports the tempo of a file without touching a pedal. A file with no steady beat is an answer
// and not a failure: the JSON then lacks bpm, beats_per_bar, bars and first_beat_s, and the status
// is CLI_OK.
int CCliCommands::print_tempo(const QString& path)
{
    STempoEstimate e;
    QString error;
    if (!detect_tempo(path, e, error))
        return failed(error);
    const int beats = m_options.shaping.beats;
    if (m_options.json)
    {
        QJsonObject o;
        o["file"] = path;
        o["seconds"] = qRound(e.seconds * 1000) / 1000.0;
        o["declared"] = e.declared;
        if (e.bpm > 0)
        {
            o["bpm"] = qRound(e.bpm * 100) / 100.0;
            o["beats_per_bar"] = beats;
            // Bars are counted from the first beat or from the start of the file, as the option
            // says, in the same way import_song does.
            o["bars"] = e.bars(beats, m_options.first_beat);
            o["first_beat_s"] = qRound(e.first_beat_s * 1000) / 1000.0;
        }
        print_json(o);
    }
    else if (e.bpm > 0)
        out_line(QString("Tempo of '%1': %2 BPM (%3), %4 bar(s) of %5 beats from %6, first beat "
                         "at %7 s.")
                     .arg(native(path))
                     .arg(e.bpm, 0, 'f', 2)
                     .arg(e.declared ? "declared by the file" : "heard")
                     .arg(e.bars(beats, m_options.first_beat))
                     .arg(beats)
                     .arg(m_options.first_beat ? "the first beat" : "the start")
                     .arg(e.first_beat_s, 0, 'f', 3));
    else
        out_line(QString("No steady beat was found in '%1'.").arg(native(path)));
    return finish(CLI_OK);
}

bool CCliCommands::detect_tempo(const QString& path, STempoEstimate& estimate, QString& error)
{
    // The path check also clears an old error, since it gives an empty text for a path that may be
    // used. A refused path never reaches the detector.
    error = TUVO::disk_path_error(path);
    return error.isEmpty() && CTempoDetector::detect_file(path, estimate, error);
}

int CCliCommands::import_song(const QString& path, const QString& slotText)
{
    // Without a slot the command only tells the tempo, and no pedal is opened.
    if (slotText.isEmpty())
        return print_tempo(path);
    // The estimate fills what the user left out of the tempo.
    SShapingOptions shaping = m_options.shaping;
    if (m_options.detect_tempo)
    {
        STempoEstimate e;
        QString error;
        if (!detect_tempo(path, e, error))
            return failed(error);
        // Fails only when neither the file nor the user gives a tempo. With --bpm the import goes
        // on even if no beat was heard.
        if (e.bpm <= 0 && shaping.bpm <= 0)
            return failed(QString("No steady beat was found in '%1': give its tempo with --bpm "
                                  "and --bars.")
                              .arg(native(path)));
        if (shaping.bpm <= 0)
            shaping.bpm = e.bpm;
        if (shaping.bars <= 0)
        {
            // The bars are counted at the tempo in force, which may be the user's and not the
            // detected one. Ten seconds of four beats a bar are 5 bars at 120 BPM but 4 at 96.
            STempoEstimate at = e;
            at.bpm = shaping.bpm;
            shaping.bars = at.bars(shaping.beats, m_options.first_beat);
        }
        if (m_options.first_beat)
            shaping.start_ms = e.first_beat_s * 1000.0;
        // Checked again because the estimate has filled in values the user did not type. This
        // comes before the pedal is opened, so a bad combination costs no transfer.
        error = shaping.check();
        if (!error.isEmpty())
            return failed(error);
    }
    int status = CLI_OK;
    if (!open_songs(SLOTS_WRITE, status))
        return status;
    unsigned int index = 0;
    if (!parse_slot(slotText, index))
        return finish(CLI_USAGE);
    CLooperSongData& store = m_pedal.store();
    // Noted before anything is written, because slot_outcome needs the earlier state to tell an
    // old song from a new one.
    const bool hadSong = store.is_file_exist(index);
    if (hadSong && !m_prompt.question("Overwrite warning",
                                      QString("'%1' already exist, continue to overwrite the song?")
                                          .arg(store.get_name(index))))
        return failed(QString());

    // The window's conversion: any file it reads, to the pedal's format,
    // refused when longer than a slot holds.
    const SNandFlashConfig& nand = *m_pedal.model()->nand_config;
    const SSongFormat format{quint16(nand.channels), kSongRate, nand.frame_size};
    // The cast on the first factor makes the whole product 64 bits wide. The result is the number
    // of song bytes that one slot can hold.
    const quint64 maxBytes =
        quint64(nand.max_song_blocks) * nand.pages_per_block * nand.page_data_size;
    CWave wave;
    QString error;
    SShapingReport shaped;
    m_progress.begin("convert");
    // The whole file is converted in memory before the first write to the pedal, so a file that is
    // refused or too long leaves the slot untouched.
    const bool converted = CSongConvert::import_file(
        path, format, maxBytes, wave, error,
        [this](quint64 d, quint64 t) { m_progress.show(d, t); }, &shaping, &shaped);
    m_progress.end();
    if (!converted)
        return failed(error);
    // A stop asked for during the conversion is seen here, before the write begins.
    if (CliCancel::flag().load())
        return failed("Cancelled: " + slot_outcome(index, hadSong));

    m_progress.begin("import");
    const ELooperActionResult result =
        store.write_file(index, wave.GetBuffer(), wave.GetBufferLength(), &m_progress);
    m_progress.end();
    if (result == LOOPER_CANCELLED)
        return failed("Cancelled: " + slot_outcome(index, hadSong));
    if (result != ACTION_OK)
    {
        const QString text = looper_result_text(result);
        // After a failed write the store's directory may no longer match the pedal, so it is read
        // again. Its result is not looked at, because the write's own error is the one to report.
        store.load_song_info();
        return failed(text);
    }
    // The slot's new directory is read back, then kept with the song (and
    // the tempo it was fitted to, as the loop's length gives it).
    const double loop_tempo = shaping.bpm > 0 ? CSongShaper::loop_tempo(shaped.frames, shaping.bars,
                                                                        shaping.beats, kSongRate)
                                              : 0.0;
    // The record needs the slot's new directory, so it is made only when that was read back.
    if (store.load_song_info() == ACTION_OK)
        names().record_written(index, wave.GetBuffer(), wave.GetBufferLength(), nand, store,
                               m_pedal.usb(), QFileInfo(path).completeBaseName(),
                               QFileInfo(path).absoluteFilePath(), loop_tempo, shaping.bars);
    if (m_options.json)
    {
        QJsonObject o;
        o["slot"] = int(index + 1);
        o["bytes"] = double(store.get_file_length(index));
        o["seconds"] =
            qRound(song_seconds(*m_pedal.model()->nand_config, store.get_file_length(index)) *
                   1000) /
            1000.0;
        // The shaping fields appear only when some shaping was asked for; gain and tempo each need
        // their own setting as well. The tempo shown comes from the finished loop's length and can
        // differ slightly from the one requested.
        if (!shaping.is_off())
        {
            o["shaping"] = CSongShaper::describe(shaping, shaped, kSongRate);
            if (shaping.gain != SHAPING_GAIN_NONE)
                o["gain_db"] = qRound(shaped.gain_db * 100) / 100.0;
            if (shaping.bpm > 0)
                o["bpm"] = qRound(loop_tempo * 1000) / 1000.0;
        }
        print_json(o);
    }
    else
    {
        if (!shaping.is_off())
            out_line("Shaped: " + CSongShaper::describe(shaping, shaped, kSongRate) + ".");
        out_line(QString("Imported '%1' into slot %2.").arg(native(path)).arg(index + 1));
    }
    return finish(CLI_OK);
}

int CCliCommands::delete_song(const QString& slotText)
{
    int status = CLI_OK;
    if (!open_songs(SLOTS_WRITE, status))
        return status;
    unsigned int index = 0;
    if (!parse_slot(slotText, index))
        return finish(CLI_USAGE);
    CLooperSongData& store = m_pedal.store();
    if (!store.is_file_exist(index))
        return failed(QString("Slot %1 is empty.").arg(index + 1));
    if (!m_prompt.question("Delete",
                           QString("Continue to delete song '%1' ?").arg(store.get_name(index))))
        return failed(QString());
    ELooperActionResult result = store.delete_file(index);
    if (result == ACTION_OK)
    {
        // The library forgets the slot as soon as the pedal has deleted it, before the directory
        // is read again. No refresh is asked for, since the store still holds the old list.
        names(false).forget(index);
        // The result of the reload replaces that of the delete, so a pedal that cannot be read
        // afterwards ends the command as failed.
        result = store.load_song_info();
    }
    if (result != ACTION_OK)
        return failed(looper_result_text(result));
    if (m_options.json)
    {
        QJsonObject o;
        o["slot"] = int(index + 1);
        o["deleted"] = true;
        print_json(o);
    }
    else
        out_line(QString("Deleted the song in slot %1.").arg(index + 1));
    return finish(CLI_OK);
}

bool CCliCommands::ask_replace_backup(const QString& dirPath, bool& replacing)
{
    // A replacement is written beside the old back-up, which stays whole
    // until the new one takes its place.
    replacing = QFileInfo::exists(QDir(dirPath).filePath(SongBackup::kManifestName));
    return !replacing ||
           m_prompt.question(
               "Back-up",
               QString("'%1' already holds a back-up, replace it?").arg(native(dirPath)));
}

// Shared by the backup command and by the back-up that install makes before the first erase. It
// prints nothing itself: on failure error holds the text, and the caller decides how to end. The
// songs must be open already.
bool CCliCommands::backup_songs(const QString& dirPath, bool replacing, SBackupManifest& manifest,
                                int& fromCache, QString& error)
{
    CSongBackup run(m_pedal.store(), m_pedal.usb().m_sDeviceInfo);
    // Slots the library recognises come from the song cache; only the
    // others cross the link.
    names().attach_backup(run, *m_pedal.model()->nand_config, m_pedal.store(), m_pedal.usb());
    run.set_verify(m_options.verify);
    run.set_progress([this](quint64 done, quint64 total) { m_progress.show(done, total); });
    m_progress.begin("backup");
    const bool ok = run.backup(dirPath, &manifest);
    m_progress.end();
    // The counts are taken whether or not the back-up succeeded. The proofs are read with
    // names(false), because a refresh is not wanted between the run and its figures.
    fromCache = run.songs_from_cache();
    m_sBackupCount = {fromCache, names(false).proofs().sums, run.songs_verified(),
                      run.cache_mismatches()};
    if (ok)
        return true;
    // The two cancel texts differ because the outcome does: with an earlier back-up that one
    // remains, without one the folder is left with no song files from this run.
    if (run.cancelled() && replacing)
        error = QString("Cancelled: the back-up in '%1' is as it was.").arg(native(dirPath));
    else if (run.cancelled())
        error = QString("Cancelled: no back-up was made; the song files written to "
                        "'%1' were removed.")
                    .arg(native(dirPath));
    else
        error = run.error();
    return false;
}

int CCliCommands::backup(const QString& dirPath)
{
    int status = CLI_OK;
    if (!open_songs(SLOTS_READ, status))
        return status;
    bool replacing = false;
    if (!ask_replace_backup(dirPath, replacing))
        return failed(QString());
    SBackupManifest manifest;
    int fromCache = 0;
    QString error;
    if (!backup_songs(dirPath, replacing, manifest, fromCache, error))
        return failed(error);
    // Done only after a whole back-up, since it works from the finished folder and its manifest.
    names().record_backup_peaks(dirPath, manifest);
    if (m_options.json)
    {
        QJsonObject o;
        o["folder"] = dirPath;
        o["model"] = manifest.model;
        o["songs"] = manifest.songs.size();
        o["from_cache"] = fromCache;
        o["proof_sums"] = m_sBackupCount.proof_sums;
        if (m_options.verify)
        {
            o["verified"] = m_sBackupCount.verified;
            o["cache_mismatches"] = m_sBackupCount.mismatched;
        }
        print_json(o);
    }
    else
    {
        QString text = QString("Backed up %1 song(s) of the %2 to '%3'.")
                           .arg(manifest.songs.size())
                           .arg(manifest.model, native(dirPath));
        if (fromCache > 0)
            text += QCoreApplication::translate(
                        "CCliCommands",
                        " %1 unchanged song(s) came from the song cache, each proven by the "
                        "pedal's own sums over every block of its slot (%2 sums asked).")
                        .arg(fromCache)
                        .arg(m_sBackupCount.proof_sums);
        // Matches are what is left after the mismatches: 10 verified with 1 mismatch read as 9
        // that matched and 1 that did not.
        if (m_options.verify)
            text += QCoreApplication::translate(
                        "CCliCommands", " Every song was read from the pedal; %1 the song cache "
                                        "would have given matched it, %2 did not.")
                        .arg(m_sBackupCount.verified - m_sBackupCount.mismatched)
                        .arg(m_sBackupCount.mismatched);
        out_line(text);
    }
    return finish(CLI_OK);
}

int CCliCommands::restore(const QString& dirPath)
{
    int status = CLI_OK;
    if (!open_songs(SLOTS_WRITE, status))
        return status;
    CSongBackup run(m_pedal.store(), m_pedal.usb().m_sDeviceInfo);
    SBackupManifest manifest;
    QVector<QByteArray> songs;
    // The manifest and all songs are loaded before any question or write, so a damaged back-up is
    // refused while the pedal is still untouched.
    if (!run.load(dirPath, manifest, songs))
        return failed(run.error());
    // Writing needs a fully loaded directory. Without it the restore could not know which blocks
    // are in use, so it is refused with the same text as any refused write.
    if (!m_pedal.store().is_load_complete())
        return failed(looper_result_text(LOOPER_WRITE_REFUSED));
    if (!m_options.restore_slots.isEmpty())
    {
        // Only the slots asked for, each into its own slot.
        QVector<SongBackup::SPick> picks;
        // Each pick pairs a slot in the back-up with a slot on the pedal; using the same number
        // twice puts each song back where it came from.
        for (unsigned int slot : m_options.restore_slots)
            picks.append({slot, slot});
        QString error;
        SBackupManifest picked;
        QVector<QByteArray> pickedSongs;
        // Slots the back-up or the pedal does not have are refused here. Nothing has been written
        // yet, which is what the added sentence promises.
        if (!SongBackup::select_songs(manifest, songs, picks, m_pedal.store().get_song_count(),
                                      picked, pickedSongs, error))
            return failed(error +
                          QCoreApplication::translate("CCliCommands", " Nothing was written."));
        manifest = picked;
        songs = pickedSongs;
    }
    // Computed after the selection, so the question names only slots that would really be
    // overwritten.
    const QVector<unsigned int> occupied = run.occupied_slots(manifest);
    if (!occupied.isEmpty() &&
        !m_prompt.question("Restore",
                           QString("Restore %1 song(s) from '%2' over the songs in slot(s) %3?")
                               .arg(manifest.songs.size())
                               .arg(native(dirPath), slot_list(occupied))))
        return failed(QString());

    run.set_progress([this](quint64 done, quint64 total) { m_progress.show(done, total); });
    m_progress.begin("restore");
    QVector<unsigned int> done;
    const bool ok = run.restore(manifest, songs, &done);
    m_progress.end();
    // Runs before the result is looked at: songs restored ahead of a stop are on the pedal and
    // belong in the library too. With nothing restored, the reload is skipped.
    if (!done.isEmpty() && m_pedal.store().load_song_info() == ACTION_OK)
    {
        CSlotNames& slotNames = names();
        // Song k belongs to manifest entry k, so the loop stops at the shorter list. Manifest
        // slots count from 1 and the names from 0, so slot 4 is recorded at index 3.
        for (int k = 0; k < manifest.songs.size() && k < songs.size(); ++k)
            if (done.contains(manifest.songs[k].slot))
                slotNames.record_written(
                    manifest.songs[k].slot - 1,
                    reinterpret_cast<const unsigned char*>(songs[k].constData()),
                    quint32(songs[k].size()), *m_pedal.model()->nand_config, m_pedal.store(),
                    m_pedal.usb(), QString(), QString());
    }
    if (!ok)
    {
        QString text = run.cancelled() ? QString("Cancelled.") : run.error();
        if (!done.isEmpty())
            text += QString(" Restored before the stop: slot(s) %1.").arg(slot_list(done));
        // A stopped slot of 0 means that none was being written. Otherwise its state is asked from
        // the pedal, unless an error came after that slot had already been finished.
        if (run.stopped_slot() != 0 && (run.cancelled() || !done.contains(run.stopped_slot())))
            text +=
                " " + slot_outcome(run.stopped_slot() - 1, occupied.contains(run.stopped_slot()));
        return failed(text);
    }
    if (m_options.json)
    {
        QJsonObject o;
        o["folder"] = dirPath;
        o["songs"] = manifest.songs.size();
        o["verified"] = true;
        print_json(o);
    }
    else
        out_line(QString("Restored and verified %1 song(s) from '%2'.")
                     .arg(manifest.songs.size())
                     .arg(native(dirPath)));
    return finish(CLI_OK);
}

// Checks a pack without a pedal: first its signature, then each block, then the blocks against
// each other. It does not stop at the first fault but counts them all, so one run shows everything
// that is wrong. A missing signature is shown but is no fault; a bad one is.
int CCliCommands::check(const QString& path)
{
    std::vector<SMinisignPublicKey> keys = CPackSignature::trusted_keys();
    if (!m_options.key_file.isEmpty())
    {
        SMinisignPublicKey key;
        QString error;
        if (!read_public_key(m_options.key_file, key, error))
            return failed(error);
        // A key given by the user replaces the built-in ones, so the pack must be signed by that
        // very key.
        keys = {key};
    }
    CPackFile pack;
    if (!pack.open(path))
        return failed(pack.m_strError);
    QJsonArray blocks;
    int faults = 0;
    const SPackSignature signature =
        CPackSignature::check_beside(pack.bytes(), pack.get_file_product_ID(), path, keys);
    if (signature.state == SPackSignature::SIG_BAD)
    {
        ++faults;
        std::fprintf(stderr, "signature: %s\n", signature.describe().toLocal8Bit().constData());
    }
    else if (!m_options.json)
        out_line("signature: " + signature.describe());
    std::vector<CPackCheck::SBlock> sound;
    for (unsigned int i = 0; i < pack.data_number(); ++i)
    {
        CPackCheck::SBlock block = CPackCheck::check_block(pack, i);
        QJsonObject o;
        o["block"] = int(i + 1);
        if (block.result == CPackCheck::CHECK_OK)
        {
            // A reference into the block, so it must not be used after the block is moved into
            // sound below.
            const SFlashSector& first = block.layout.m_vecSector.front();
            o["ok"] = true;
            o["address"] = double(first.start_address);
            o["bytes"] = double(block.image_size);
            if (!m_options.json)
                out_line(QString::asprintf("block %u: ok, %u bytes at 0x%08X", i + 1,
                                           block.image_size, first.start_address));
            sound.push_back(std::move(block));
        }
        else
        {
            ++faults;
            // When a block cannot be restored the reason is held by the pack; for the other
            // results the block carries it.
            const QString why =
                block.result == CPackCheck::CHECK_RESTORE ? pack.m_strError : block.error;
            o["ok"] = false;
            o["error"] = why;
            std::fprintf(stderr, "block %u: %s\n", i + 1, why.toLocal8Bit().constData());
        }
        blocks.append(o);
    }
    // Blocks are checked pairwise as the update would erase and write them.
    const CPackCheck::SBlock overlap = CPackCheck::check_overlaps(sound);
    QString overlapError;
    if (overlap.result != CPackCheck::CHECK_OK)
    {
        ++faults;
        overlapError = overlap.error;
        std::fprintf(stderr, "%s\n", overlapError.toLocal8Bit().constData());
    }
    if (m_options.json)
    {
        QJsonObject o;
        o["pack"] = path;
        if (!overlapError.isEmpty())
            o["error"] = overlapError;
        o["product_id"] = double(pack.get_file_product_ID());
        o["signature"] = signature_json(signature);
        // Signature, block and overlap faults all count, so sound agrees with the exit status.
        o["sound"] = faults == 0;
        o["blocks"] = blocks;
        print_json(o);
    }
    else if (faults == 0)
        out_line("pack is sound");
    if (faults)
        return failed("pack is faulty");
    return CLI_OK;
}

int CCliCommands::update(const QString& path)
{
    // The pack and its signature are read once, and checked and written
    // from those bytes.
    QByteArray packBytes;
    QString readError;
    if (!CPackFile::read_file(path, packBytes, readError))
        return failed(readError);
    // The signature is handed on even when there is none beside the pack; install decides what
    // that means, depending on --allow-unsigned.
    return install(packBytes, CPackSignature::read_beside(path), path, false);
}

int CCliCommands::update_web(const QString& name)
{
    // The pedal says which list entries are its own; a back-up needs its songs open too.
    int status = CLI_OK;
    // Exactly one of these two opens the pedal, and install counts on it: for a pack from the web
    // it opens nothing itself.
    if (!m_options.backup_dir.isEmpty() && !open_songs(SLOTS_READ, status))
        return status;
    if (m_options.backup_dir.isEmpty() && !open_pedal(false))
        return finish(CLI_FAILED);
    const SDeviceInfo& device = m_pedal.usb().m_sDeviceInfo;
    // The model the pedal reports comes first; the --product number stands in only when the record
    // reads as unknown. If that was not given either, model is 0 and the command stops before any
    // download.
    const unsigned model =
        device.model_id != MODEL_ID_UNKNOWN ? device.model_id : m_options.product_id;
    if (model == 0)
        return failed(QString("The pedal does not say which model it is (its device record reads "
                              "erased, as after an interrupted update). Say which pedal it is "
                              "with --product ID; the firmware is installed only when the pack "
                              "is for that product."));
    QString base = m_options.server.isEmpty() ? CSettings::update_server() : m_options.server;
    base = base.trimmed();
    // The list path and the entry paths are appended to the base as they are, so slashes at its
    // end, however many, would be doubled.
    while (base.endsWith('/'))
        base.chop(1);
    CMyHttp* http = CMyHttp::get_instance();
    QByteArray body;
    if (!http->get(base + CWebFirmwareList::kListPath, body))
        return failed(
            QString("The firmware list could not be fetched: %1").arg(http->last_error()));
    CWebFirmwareList list;
    if (!list.parse(body.constData(), size_t(body.size())))
        return failed("Open web firmware info failed !");
    const std::vector<CWebFirmwareList::SEntry> entries = list.entries_for_model(model);
    if (entries.empty())
        return failed(QString("The update server offers no firmware for product %1.").arg(model));
    // The server lists the newest first; that is what the window preselects too.
    const CWebFirmwareList::SEntry* entry = name.isEmpty() ? &entries.front() : nullptr;
    QStringList labels;
    for (const CWebFirmwareList::SEntry& e : entries)
    {
        labels << e.label;
        if (!entry && e.label == name)
            entry = &e;
    }
    if (!entry)
        return failed(QString("The update server has no firmware '%1' for product %2 (it has: %3).")
                          .arg(name)
                          .arg(model)
                          .arg(labels.join(", ")));
    const QString url = base + entry->path;
    QByteArray packBytes;
    if (!http->get(url, packBytes))
        return failed(QString("Download firmware failed ! %1").arg(http->last_error()));
    // Firmware from the server is installed only when it is signed.
    SSignatureFile signatureFile;
    // The signature is fetched from the pack's own address with the suffix added, and the size
    // limit keeps the server from sending an endless reply.
    signatureFile.present = http->get(url + CPackSignature::kSuffix, signatureFile.bytes,
                                      qint64(MinisignFormat::kMaxSignatureFileBytes));
    // Stops here even with --allow-unsigned, which counts only for packs from disk.
    if (!signatureFile.present)
        return failed(CFirmwareUpdater::no_web_signature_text(http->last_error()));
    return install(packBytes, signatureFile, url, true);
}

// Installs a pack from bytes already in memory, for both update and update_web. The order is
// deliberate: signature, pedal, product, version, then the questions, and only then the work, so
// that each refusal comes before anything on the pedal changes. For web packs the pedal must be
// open already, and path is then the address, used only in messages.
int CCliCommands::install(const QByteArray& packBytes, const SSignatureFile& signatureFile,
                          const QString& path, bool web)
{
    // The signature is looked at before the pedal is: an unsigned or badly
    // signed pack is refused without a question. (One that cannot be read
    // as a pack is left to the update, which says why.)
    SPackSignature signature;
    CPackFile probe;
    // The probe serves only these early checks. The updater gets a pack object of its own and
    // reads the same bytes again.
    if (probe.open_bytes(packBytes))
    {
        signature = CPackSignature::check_file(probe.bytes(), probe.get_file_product_ID(),
                                               signatureFile, CPackSignature::trusted_keys());
        if (signature.state == SPackSignature::SIG_BAD)
            return failed(QString("The firmware pack's signature is not valid: %1. The pack is not "
                                  "installed.")
                              .arg(signature.error));
        // A web pack is left out here because its missing signature was refused by update_web, and
        // the updater's policy below refuses it again.
        if (signature.state == SPackSignature::SIG_NONE && !m_options.allow_unsigned && !web)
            return failed(
                QString("'%1' is not signed (there is no %2 beside it). Install it only "
                        "if you trust where it came from, with --allow-unsigned.")
                    .arg(native(path), QFileInfo(path).fileName() + CPackSignature::kSuffix));
    }
    const bool backUp = !m_options.backup_dir.isEmpty();
    // Only the back-up reads the slots; the firmware leaves them alone.
    int status = CLI_OK;
    // The back-up needs the songs loaded, while a plain update only needs the connection. Neither
    // branch runs for a web pack.
    if (!web && backUp && !open_songs(SLOTS_READ, status))
        return status;
    if (!web && !backUp && !open_pedal(false))
        return finish(CLI_FAILED);
    const SModelInfo* model = m_pedal.model();
    const QString name = model ? QString::fromLatin1(model->name) : QString("pedal");
    // A pedal whose device record reads erased does not say what it is; a
    // pack for any product would pass, so the user must say it.
    const SDeviceInfo& device = m_pedal.usb().m_sDeviceInfo;
    if (device.model_id == MODEL_ID_UNKNOWN && m_options.product_id == 0)
        return failed(QString("The pedal does not say which model it is (its device record reads "
                              "erased, as after an interrupted update). Say which pedal it is "
                              "with --product ID; the firmware is installed only when the pack "
                              "is for that product."));
    // The pack's version is compared only when a good signature vouches for it. A pedal version of
    // 0xFFFFFFFF is left out, since every other version would count as older than that and be
    // refused.
    if (signature.state == SPackSignature::SIG_GOOD && device.firmware_version != 0xFFFFFFFF &&
        signature.version < device.firmware_version && !m_options.allow_downgrade)
        return failed(QString("'%1' holds firmware %2, older than the pedal's %3. An older "
                              "firmware is installed only with --allow-downgrade.")
                          .arg(native(path), TUVO::convert_version_to_str(signature.version),
                               TUVO::convert_version_to_str(device.firmware_version)));
    bool replacing = false;
    // Both questions are asked before the work begins, so nobody has to answer in the middle of an
    // update.
    if (backUp && !ask_replace_backup(m_options.backup_dir, replacing))
        return failed(QString());
    if (!m_prompt.question("Update", QString("Update the firmware of the %1 (V%2) from '%3'?")
                                         .arg(name,
                                              TUVO::convert_version_to_str(
                                                  m_pedal.usb().m_sDeviceInfo.firmware_version),
                                              native(path))))
        return failed(QString());

    CPackFile pack;
    CFirmwareUpdater updater(&m_pedal.usb(), &pack, nullptr);
    // Only a pack from disk with --allow-unsigned may lack a signature; for the web the option is
    // ignored.
    updater.set_unsigned_policy(m_options.allow_unsigned && !web
                                    ? CFirmwareUpdater::UNSIGNED_ALLOW
                                    : CFirmwareUpdater::UNSIGNED_REFUSE);
    // --yes answers every question: an older firmware needs its own word.
    updater.set_downgrade_policy(m_options.allow_downgrade ? CFirmwareUpdater::DOWNGRADE_ASK
                                                           : CFirmwareUpdater::DOWNGRADE_REFUSE);
    updater.set_product(m_options.product_id);
    // Bytes erased and written over the whole update: one steady measure
    // for the time left.
    updater.set_work_progress([this](quint64 done, quint64 total)
                              { m_progress.show(done, total); });
    // The songs are backed up once the pack has passed its checks, before
    // the first erase; the back-up can still be stopped.
    QString backupError;
    // These locals, and replacing above, are captured by reference. That holds because the
    // callback runs inside update_from_bytes, while this method is still on the stack.
    int backedUp = 0;
    int fromCache = 0;
    if (backUp)
        updater.set_before_erase(
            [&]()
            {
                // The update's progress is closed first because backup_songs begins and ends one
                // of its own; the update's is begun again afterwards.
                m_progress.end();
                CliCancel::set_refused(false);
                SBackupManifest manifest;
                const bool ok =
                    backup_songs(m_options.backup_dir, replacing, manifest, fromCache, backupError);
                // Stopping is refused again before control returns to the updater, whose next step
                // is the first erase. This runs on failure too, so the state is the same either
                // way.
                CliCancel::set_refused(true);
                backedUp = manifest.songs.size();
                m_progress.begin("update");
                // False makes the updater stop while the firmware is still whole, and
                // stopped_before_erase then reports it.
                return ok;
            });
    // A half-written firmware leaves the pedal unable to start: no stopping.
    CliCancel::set_refused(true);
    m_progress.begin("update");
    const bool ok = updater.update_from_bytes(packBytes, signatureFile, false);
    m_progress.end();
    // Put back on success and on failure alike, as the flag would otherwise outlive the update.
    CliCancel::set_refused(false);
    if (updater.stopped_before_erase())
        return failed(backupError + " " +
                      QCoreApplication::translate("CCliCommands",
                                                  "The firmware was not updated; the pedal "
                                                  "is unchanged."));
    // A user who declined a question of the updater needs no further message, so the text is then
    // empty.
    if (!ok)
        return failed(updater.declined() ? QString() : QString("Failed!"));
    if (backUp && !m_options.json)
        out_line(QCoreApplication::translate("CCliCommands",
                                             "Backed up %1 song(s) to '%2' before the update.")
                     .arg(backedUp)
                     .arg(native(m_options.backup_dir)));
    if (m_options.json)
    {
        QJsonObject o;
        o["pack"] = path;
        o["updated"] = true;
        if (backUp)
        {
            o["backup"] = m_options.backup_dir;
            o["backup_songs"] = backedUp;
            o["backup_from_cache"] = fromCache;
        }
        // The signature comes from the updater and not from the probe, so the report describes
        // what was checked for the installation itself.
        o["signature"] = signature_json(updater.signature());
        print_json(o);
    }
    else
        out_line("Successful!");
    return finish(CLI_OK);
}

int CCliCommands::name(const QString& slotText, const QString& text)
{
    // Only the library changes: a name is given even while slots share blocks.
    int status = CLI_OK;
    if (!open_songs(SLOTS_READ, status))
        return status;
    unsigned int index = 0;
    if (!parse_slot(slotText, index))
        return finish(CLI_USAGE);
    QString error;
    CSlotNames& slotNames = names();
    if (!slotNames.rename(index, text, *m_pedal.model()->nand_config, m_pedal.store(),
                          m_pedal.usb(), error))
        return failed(error);
    if (m_options.json)
    {
        QJsonObject o;
        o["slot"] = int(index + 1);
        // The title is read back from the library, so the output shows the name as it is now held.
        o["name"] = slotNames.title(index);
        print_json(o);
    }
    else
        out_line(QString("Slot %1 is named '%2'.").arg(index + 1).arg(slotNames.title(index)));
    return finish(CLI_OK);
}

// Writes the library to an archive or merges one into it. It uses m_pLibrary and m_pCache
// directly, so open_library must have run, and library calls it only once the library is known to
// be available. No pedal is needed. Only an export can replace a file, so only an export asks.
int CCliCommands::library_archive(const QString& path)
{
    const bool exporting = m_options.archive == CLI_ARCHIVE_EXPORT;
    const QString refused = TUVO::disk_path_error(path);
    if (!refused.isEmpty())
        return failed(refused);
    if (exporting && QFileInfo::exists(path) &&
        !m_prompt.question(tr("Export"), tr("'%1' already exists, replace it?").arg(native(path))))
        return failed(QString());
    CLibraryArchive archive(*m_pLibrary, *m_pCache);
    SArchiveReport report;
    if (!(exporting ? archive.export_to(path, report) : archive.import_from(path, report)))
        return failed(archive.error());
    if (m_options.json)
    {
        QJsonObject o;
        o["file"] = path;
        o["songs"] = report.songs;
        o["song_files"] = report.song_files;
        // These counts describe a merge, so an export leaves them out.
        if (!exporting)
        {
            o["added"] = report.added;
            o["merged"] = report.merged;
            o["noted"] = report.noted;
        }
        print_json(o);
    }
    else if (exporting)
        out_line(tr("Wrote %1 songs (%2 with their audio) to '%3'.")
                     .arg(report.songs)
                     .arg(report.song_files)
                     .arg(native(path)));
    else
        out_line(tr("Merged '%1': %2 new songs, %3 known here already (%4 of them keep the other "
                    "name or notes in their notes); %5 songs' audio added to the song cache.")
                     .arg(native(path))
                     .arg(report.added)
                     .arg(report.merged)
                     .arg(report.noted)
                     .arg(report.song_files));
    return finish(CLI_OK);
}

// One command with several uses, told apart by the options: restore a copy, move an archive, let a
// kept song go, or search. The restore comes first because it is meant for a library that does not
// open, which each of the others needs. With an archive option, the search text is the archive's
// path.
int CCliCommands::library(const QString& search)
{
    CSongLibrary& lib = open_library();
    if (m_options.restore_copy)
    {
        if (lib.is_available())
        {
            out_line(tr("The song library opens as it is; it was left as it was."));
            return CLI_OK;
        }
        const QString copy = lib.newest_good_copy();
        if (copy.isEmpty())
            return failed(tr("No good copy of the song library is kept."));
        // The time is read before restore_copy acts on the file, so the message gives when the
        // copy was saved and not when it was put back.
        const QString saved = QFileInfo(copy).lastModified().toString(Qt::ISODate);
        if (!lib.restore_copy(copy))
            return failed(lib.error());
        out_line(tr("The song library is back as it was saved on %1; the damaged file was kept "
                    "beside it.")
                     .arg(saved));
        return CLI_OK;
    }
    if (!lib.is_available())
        return CLI_FAILED; // the reason is said once, by open_library
    if (m_options.archive != CLI_ARCHIVE_NONE)
        return library_archive(search);
    if (!m_options.let_go.isEmpty())
    {
        QVector<SKeptSong> found;
        // Any leading part of the hash will do, as long as it fits one kept song only. Comparison
        // is by exact character, so letter case counts.
        for (const SKeptSong& kept : lib.kept_songs())
            if (kept.song.sha256.startsWith(m_options.let_go.toLatin1()))
                found.append(kept);
        if (found.size() != 1)
            return failed(tr("--let-go names no kept song, or more than one: give more of its "
                             "SHA-256 (kestrova-cli library --json lists them)."));
        if (!lib.let_go(found[0].song.sha256))
            return failed(lib.error());
        out_line(tr("The song is no longer kept; the song cache may remove it when it needs "
                    "room."));
        return CLI_OK;
    }
    const QVector<SSongEntry> entries = lib.search(search);
    // Collected once into a set, so each row below looks its song up without walking the kept list
    // again.
    QSet<QByteArray> kept;
    for (const SKeptSong& k : lib.kept_songs())
        kept.insert(k.song.sha256);
    QJsonArray rows;
    for (const SSongEntry& entry : entries)
    {
        const SSongRecord& song = entry.song;
        // Library songs are at the pedals' rate: 140625 frames are 3 seconds.
        const double seconds = song.frames / double(kSongRate);
        QStringList where;
        QJsonArray places;
        for (const SSongPlace& place : entry.places)
        {
            const SModelInfo* model = get_model_info(place.model_id);
            // The label the user gave comes first, then the model's name, then the plain word, so
            // a place always has something to show. Slots are held from 0 and shown from 1.
            const QString pedal = !place.pedal_label.isEmpty() ? place.pedal_label
                                  : model                      ? QString::fromLatin1(model->name)
                                                               : QString("pedal");
            where << QString("%1 slot %2").arg(pedal).arg(place.slot + 1);
            QJsonObject p;
            p["pedal"] = pedal;
            p["model_id"] = double(place.model_id);
            p["slot"] = int(place.slot + 1);
            places.append(p);
        }
        if (m_options.json)
        {
            QJsonObject o;
            o["sha256"] = QString::fromLatin1(song.sha256);
            o["name"] = song.name;
            o["bytes"] = double(song.bytes);
            o["seconds"] = qRound(seconds * 1000) / 1000.0;
            if (song.tempo_bpm > 0)
                o["tempo_bpm"] = song.tempo_bpm;
            o["cached"] = m_pCache->contains(song.sha256);
            o["kept"] = kept.contains(song.sha256);
            o["places"] = places;
            rows.append(o);
            continue;
        }
        // Adding 0.5 before the cut rounds to whole seconds: 125.6 becomes 126, shown as 2:06. The
        // width of -30 pads the name on the right but never shortens it. A kept song that is on no
        // slot shows the first 12 digits of its hash, ready to be given to --let-go.
        QString line =
            QString("%1  %2  %3")
                .arg(song.name.isEmpty() ? QString("Unnamed") : song.name, -30)
                .arg(QString::asprintf("%d:%02d", int(seconds + 0.5) / 60, int(seconds + 0.5) % 60),
                     5)
                .arg(where.isEmpty() ? (kept.contains(song.sha256)
                                            ? QString("kept: on no slot since a cut (--let-go %1)")
                                                  .arg(QString::fromLatin1(song.sha256.left(12)))
                                            : QString("not on a pedal"))
                                     : where.join(", "));
        if (song.tempo_bpm > 0)
            line += QString("  %1 BPM").arg(song.tempo_bpm);
        out_line(line);
    }
    if (m_options.json)
        print_json(rows);
    else if (entries.isEmpty())
        out_line(search.isEmpty() ? QString("The library holds no songs.")
                                  : QString("No song in the library matches '%1'.").arg(search));
    return CLI_OK;
}
