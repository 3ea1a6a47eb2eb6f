// The commands of kestrova-cli, each returning the program's exit status:
// 0 success, 1 a failure that was reported on stderr, 2 a usage error.
// Results go to stdout (one JSON document with --json), everything else to
// stderr.
//
// Ownership: borrows the prompt and the progress printer; owns the pedal
// connection of the one command it runs. Thread: main thread.
#pragma once

struct STempoEstimate;

#include "library/SongLibraryTypes.h"

#include "audio/CSongShaper.h"
#include "audio/ExportFormat.h"
#include "cli/CCliPedal.h"
#include "song/ELooperActionResult.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class CSlotNames;
struct SSignatureFile;
struct SBackupManifest;
class CSlotOperations;
class CSongCache;
class CSongLibrary;

class CTerminalPrompt;
class CCliProgress;
class QJsonValue;

enum ECliExit
{
    CLI_OK = 0,
    CLI_FAILED = 1,
    CLI_USAGE = 2
};

enum ECliArchive
{
    CLI_ARCHIVE_NONE,
    CLI_ARCHIVE_EXPORT,
    CLI_ARCHIVE_IMPORT
};

struct SCliOptions
{
    QStringList pedal_files; // virtual pedals; empty: the pedals on the MIDI ports
    QString pedal_name;      // --pedal: which pedal when several are connected
    QString pedal_id;        // --pedal-id: which pedal of the song library the connected one is
    unsigned int model_id = 10002;
    bool json = false;
    bool yes = false;
    bool allow_unsigned = false;         // update: install a pack without a signature
    bool allow_downgrade = false;        // update: install a signed firmware older than the pedal's
    unsigned int product_id = 0;         // update --product: which pedal it is; 0: not said
    bool restore_copy = false;           // library --restore-copy: back to the last good copy
    QString let_go;                      // library --let-go: a kept song's SHA-256 (its start)
    bool verify = false;                 // backup --verify: read every song, compare with the cache
    QString key_file;                    // check: trust this public key instead of the release keys
    QString keep_slot;                   // repair: the slot that keeps a song two slots share
    SShapingOptions shaping;             // import: all off unless asked
    bool detect_tempo = false;           // import --detect-tempo: the file's tempo
    bool first_beat = false;             // import --first-beat: the loop starts on it
    QVector<unsigned int> restore_slots; // restore --slots: only these (from 1); empty: all
    QString backup_dir;                  // update --backup: every song backed up here first
    bool web = false;                    // update --web: from the update server
    QString server;                      // update --server: its base address; empty: the setting
    EExportFormat export_format = EXPORT_WAV; // export --format
    bool export_format_given = false;         // else the file's name picks
    ECliArchive archive = CLI_ARCHIVE_NONE;   // library export|import FILE
};

class CCliCommands
{
public:
    CCliCommands(const SCliOptions& options, CTerminalPrompt& prompt, CCliProgress& progress);
    ~CCliCommands();

    int pedals();
    int info();
    int list();
    int export_song(const QString& slot, const QString& file);
    int import_song(const QString& file, const QString& slot);
    int delete_song(const QString& slot);
    int backup(const QString& dir);
    int restore(const QString& dir);
    int check(const QString& pack);
    int update(const QString& pack);
    // The firmware named (as the window lists it) from the update server's
    // list for the connected pedal; empty: the first the server lists.
    int update_web(const QString& name);
    // CCliSlotCommands.cpp
    int copy_song(const QString& source, const QString& target);
    int move_song(const QString& source, const QString& target);
    int swap_songs(const QString& first, const QString& second);
    // Finishes an interrupted move or swap; --keep settles two slots sharing
    // a song with no record of how. The one slot command that goes on while
    // slots share blocks.
    int repair();
    int name(const QString& slot, const QString& text);
    int library(const QString& search);
    // library export FILE | library import FILE
    int library_archive(const QString& path);

private:
    // Plugs in the virtual pedals and names the pedal wanted; false after
    // a message.
    bool prepare_pedal();
    bool open_pedal(bool songs);
    // The update itself, from a pack's bytes and its signature file as read
    // (web: from the update server, where a signature is required and the
    // pedal is already open).
    int install(const QByteArray& pack, const SSignatureFile& signature, const QString& path,
                bool web);
    // How a command uses the pedal's slots.
    enum ESlotUse
    {
        SLOTS_READ,
        SLOTS_WRITE
    };
    // What every command that reads or writes slots does first: the pedal
    // with its song list, the moves and swaps the journal holds for it
    // finished, then the slots still sharing blocks said. A command that
    // writes stops there; one that reads goes on after the warning on
    // stderr. False after a message, with the exit status in status.
    bool open_songs(ESlotUse use, int& status);
    // Slot text (from 1) to a store index; false after a usage message.
    bool parse_slot(const QString& text, unsigned int& index);
    int failed(const QString& text);
    // import --detect-tempo FILE without a slot.
    int print_tempo(const QString& path);
    bool detect_tempo(const QString& path, STempoEstimate& estimate, QString& error);
    // The pedal's flash file is saved; a failed save turns success into failure.
    int finish(int status);
    void print_json(const QJsonValue& value);
    QString slot_outcome(unsigned int index, bool hadSong);
    // Asks before a back-up in dir is replaced; replacing tells whether one is there.
    bool ask_replace_backup(const QString& dir, bool& replacing);
    // Every song into dir, the recognised ones from the song cache; false
    // with the message in error.
    struct SBackupCount
    {
        int from_cache = 0;
        int proof_sums = 0;
        int verified = 0;
        int mismatched = 0;
    };
    SBackupCount m_sBackupCount;
    bool backup_songs(const QString& dir, bool replacing, SBackupManifest& manifest, int& fromCache,
                      QString& error);
    // The library, opened on first use; its trouble said once on stderr.
    CSongLibrary& open_library();
    // The names of the connected pedal's slots, recognised from its song list.
    CSlotNames& names(bool refresh = true);

    // copy, move and swap, and the journal and shared blocks every slot
    // command looks at first (CCliSlotCommands.cpp).
    enum ESlotCommand
    {
        SLOT_CMD_COPY,
        SLOT_CMD_MOVE,
        SLOT_CMD_SWAP
    };
    bool open_slot_pair(const QString& sourceText, const QString& targetText, unsigned int& source,
                        unsigned int& target, int& status);
    QString shared_chain_text();
    int slot_failure(ELooperActionResult result);
    bool may_replace(unsigned int target);
    CSlotOperations slot_operations();
    // False after a message when a recorded operation could not be finished.
    bool finish_interrupted(int& status);
    // After the first song list load: which pedal of the library this is.
    bool identify_pedal();
    bool restore_kept(CSlotOperations& ops, int& status);
    QString port_key();
    static QString pedal_line(const SPedalRecord& pedal, const QStringList& songs);
    int run_plan(unsigned int first, unsigned int second);
    ESlotCommand m_slotOp = SLOT_CMD_COPY;

    SCliOptions m_options;
    CTerminalPrompt& m_prompt;
    CCliProgress& m_progress;
    CCliPedal m_pedal;
    std::unique_ptr<CSongLibrary> m_pLibrary;
    std::unique_ptr<CSongCache> m_pCache;
    std::unique_ptr<CSlotNames> m_pNames;
    SPedalIdentity m_sIdentity; // the connected pedal, once its songs told which it is
};
