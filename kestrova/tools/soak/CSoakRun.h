// A long seeded history of song and firmware operations on a virtual pedal,
// with faults injected at random commands, checked after every operation
// against a model of what each slot may hold (the song it held, the song
// being written, or nothing) by the tests' own NAND reader. Copies, moves
// and swaps go through CSlotOperations with a song library and a song cache
// in the run's own folder, as the window runs them: a move or swap that
// breaks off must leave every song whole in some slot (or, mid cache swap,
// in the cache), and the next connection finishes it from the journal or
// settles it by question. Between two connections the pedal may record over
// slots on its own, and in some segments two pedals of one model on one
// port name take turns; the host tells them apart by their songs. No song
// the user had may vanish (it is on a slot or kept by the library), no slot
// may show another song's name, and no back-up may differ from the flash.
//
// Everything follows from the seed: the model, the operations, their songs,
// the faults and the commands they hit. The models take turns in segments
// of kSegmentOps operations, each on a fresh pedal and with its own random
// stream, so a run of N operations is the first N of any longer run with the
// same seed, and a replay may begin at the segment of the operation it is after.
//
// Ownership: owns its pedal, MIDI system, connection and store; installs its
// MIDI backend and prompt for its lifetime. Thread: the thread of a
// QCoreApplication (the store runs the event loop between pages).
#pragma once

#include "device/CUSBConnect.h"
#include "device/ModelInfo.h"
#include "library/CSlotNames.h"
#include "library/CSlotOperations.h"
#include "library/CSongCache.h"
#include "library/CSongLibrary.h"
#include "song/CLooperSongData.h"
#include "util/CScriptedPrompt.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

struct SSoakOptions
{
    unsigned long long ops = 200;
    unsigned long long seed = 1;
    double fault_rate = 0.3; // share of operations that get one fault
    // Start at the segment holding this operation (a replay of a violation).
    unsigned long long from = 0;
    // The host's wait for a flash command's answer: a lost answer costs this
    // much, and a late one comes 250 ms after it.
    unsigned int answer_timeout_ms = 150;
    // Models in turn; each takes kSegmentOps operations on a fresh pedal.
    std::vector<unsigned int> models = {10002, 10003, 10004, 10005, 10006};
    // Share of moves and swaps run by the store alone, with no journal (as a
    // Kestrova without the library did): a break is settled by question.
    double direct_share = 0.15;
    bool print_violations = true;
};

struct SSoakResult
{
    unsigned long long ops = 0;
    unsigned long long faults = 0; // faults that hit a command
    unsigned long long violations = 0;
    unsigned long long failed_clean = 0; // operations that failed with no fault injected
    unsigned long long finished = 0;     // moves and swaps finished from their plan after a break
    unsigned long long renames = 0;      // names given that the library took
    unsigned long long cache_swaps = 0;  // swaps begun through the cache (no slot empty)
    unsigned long long recorded_between = 0; // slots the pedal recorded on its own
    unsigned long long pedal_switches = 0;   // one pedal unplugged, the other plugged
    unsigned long long undecided = 0;        // connections the songs did not tell apart
    unsigned long long kept_songs = 0;       // songs the library kept that were on no slot
    unsigned long long settled = 0;          // questions answered for slots sharing blocks
    double seconds = 0;
    QStringList reports; // one line per violation
};

// What a slot may hold: a song (seed, length) or nothing (length 0).
struct SSoakSong
{
    // A song the model lost track of after a reported violation.
    static constexpr unsigned int kUnknown = 0xFFFFFFFFu;
    unsigned int seed = 0;
    unsigned int length = 0;
    bool operator==(const SSoakSong& o) const { return seed == o.seed && length == o.length; }
};

class CSoakRun
{
public:
    static constexpr unsigned int kSegmentOps = 40;

    // Stores a song in a slot; the real store unless a test swaps in a broken one.
    using FImport = std::function<ELooperActionResult(CSoakRun& run, unsigned int slot,
                                                      std::vector<unsigned char>& data)>;
    // Runs a planned move or swap (also the finishing run after a break);
    // the real store unless a test swaps in a broken one.
    using FSlotOperation =
        std::function<ELooperActionResult(CSoakRun& run, const SSlotOperation& op)>;
    // Which pedal the connected one is, after each connection's first load;
    // the window's way (CSlotNames::identify, a new pedal when undecided)
    // unless a test swaps in a broken one.
    using FIdentify = std::function<SPedalIdentity(CSoakRun& run)>;

    explicit CSoakRun(const SSoakOptions& options);
    ~CSoakRun();
    CSoakRun(const CSoakRun&) = delete;
    CSoakRun& operator=(const CSoakRun&) = delete;

    void set_import(FImport import) { m_fnImport = std::move(import); }
    void set_slot_operation(FSlotOperation op) { m_fnSlotOperation = std::move(op); }
    void set_identify(FIdentify identify) { m_fnIdentify = std::move(identify); }
    // Given to every CSlotOperations the run makes.
    void set_slot_hooks(CSlotOperations::SHooks hooks) { m_sHooks = std::move(hooks); }
    // Called on each fresh pedal before its first operation.
    void set_segment_hook(std::function<void(CSoakRun&)> hook) { m_fnSegment = std::move(hook); }
    SSoakResult run();
    // Runs and prints the figures as "name = value" lines; the exit code:
    // 0 without violations, else 1.
    static int run_and_print(const SSoakOptions& options);

    // For broken stores in tests.
    CUSBConnect& connection() { return *m_pConn; }
    CLooperSongData& store() { return *m_pStore; }
    CVirtualPedal& pedal() { return *m_pPedal; }
    const SModelInfo& model() const { return *m_pModel; }
    CSlotNames& names() { return *m_pNames; }
    // The window's identification: the decided pedal, else a new one.
    SPedalIdentity identify_as_window();

private:
    enum EOp
    {
        OP_IMPORT,
        OP_EXPORT,
        OP_DELETE,
        OP_BACKUP,
        OP_RESTORE,
        OP_FIRMWARE,
        OP_COPY,
        OP_MOVE,
        OP_SWAP,
        OP_RENAME,
        OP_COUNT
    };
    enum EFaultKind
    {
        FK_POWER_CUT,
        FK_NO_ANSWER,
        FK_LATE_ANSWER,
        FK_REFUSED,
        FK_BAD_ANSWER,
        FK_WRONG_SUM,
        FK_COUNT
    };

    // A move or swap that broke off, as the model keeps it until the next
    // connection of its pedal settles it.
    struct SPlan
    {
        bool pending = false;
        bool journalled = false; // through CSlotOperations; else settled by question
        bool by_cache = false;
        std::vector<unsigned int> places;
        std::vector<SSoakSong> songs; // every song the plan's slots held before
        // Each song's homes at the break: the slots holding it whole, -1 for
        // the cache. A song with a home the pedal did not record over must
        // outlive the break.
        std::vector<std::vector<int>> homes;
    };
    // What belongs to one pedal: swapped with the other in two-pedal segments.
    struct SPedalState
    {
        std::unique_ptr<CVirtualPedal> pedal;
        std::vector<std::vector<SSoakSong>> model;
        std::vector<bool> unrecorded;
        std::vector<SSoakSong> kept; // only in the library after a break
        QString key;
        QString backup_dir;
        std::vector<SSoakSong> backup;
        unsigned int firmware_seed = 0;
        unsigned long long program_violations = 0;
        SPlan plan;
    };

    void start_segment(unsigned int modelId);
    void end_segment();
    std::unique_ptr<CVirtualPedal> make_pedal() const;
    void swap_pedal_state(SPedalState& other);
    // Unplugs and plugs (maybe the other pedal), lets the pedal record on its
    // own, then connects as the window does.
    bool replug(bool mayPlay = true, bool other = false);
    void host_connects();
    void pedal_plays();
    void fill_pedal(bool leaveSpare);
    void settle_model();
    void check_songs_kept();
    bool whole_on_slot(const SSoakSong& song, int* slot = nullptr) const;
    bool kept_whole(const SSoakSong& song);
    void arm_fault(EFaultKind kind, unsigned int command);
    bool disarm_fault(EFaultKind kind, unsigned int command); // true when it hit
    bool run_op(EOp op, unsigned int cancelAt);
    bool slot_operation(EOp op, unsigned int slot);
    bool direct_slot_operation(const SSlotOperation& plan);
    void note_break(bool journalled, bool byCache, const std::vector<unsigned int>& planSlots,
                    const std::vector<SSoakSong>& before);
    // A slot of the model that holds a song, from a random start; -1 for none.
    int used_slot(unsigned int from) const;
    QByteArray song_sha256(const SSoakSong& song) const;
    void check_names();
    void touch(unsigned int slot) { m_vecTouched.push_back(slot); }
    bool firmware_update(unsigned int packSeed);
    void repair_firmware();
    QString check_firmware() const;
    void check_flash();
    void violation(const QString& what);
    SSoakSong new_song(unsigned int sameLength = 0);
    std::vector<unsigned char> song_bytes(const SSoakSong& song) const;

    SSoakOptions m_options;
    FImport m_fnImport;
    FSlotOperation m_fnSlotOperation;
    FIdentify m_fnIdentify;
    CSlotOperations::SHooks m_sHooks;
    std::function<void(CSoakRun&)> m_fnSegment;
    std::mt19937_64 m_rng;
    SSoakResult m_result;
    unsigned long long m_op = 0;
    QString m_strOpText;

    QTemporaryDir m_dir;
    const SModelInfo* m_pModel = nullptr;
    std::unique_ptr<CVirtualMidiSystem> m_pSys;
    std::unique_ptr<CVirtualPedal> m_pPedal;
    std::unique_ptr<CUSBConnect> m_pConn;
    std::unique_ptr<CLooperSongData> m_pStore;
    CScriptedPrompt m_prompt;
    std::atomic<bool> m_bCancel{false};

    // The model of the plugged pedal: for each slot every song it may hold
    // now. The fields down to m_sPlan are the plugged pedal's; the other
    // pedal of a two-pedal segment keeps its own in m_sOther.
    std::vector<std::vector<SSoakSong>> m_vecSlots;
    unsigned int m_uNextSeed = 1;
    // The last backup that completed: its folder and what it holds per slot.
    QString m_strBackupDir;
    std::vector<SSoakSong> m_vecBackup;
    unsigned int m_uFirmwareSeed = 0; // pack on the pedal, 0 before the first update
    unsigned long long m_uProgramViolations = 0;
    std::vector<SSoakSong> m_vecKept; // songs only in the library after a break
    QString m_strPedalKey;            // what the host took the pedal for
    SPlan m_sPlan;
    SPedalState m_sOther;
    bool m_bTwoPedals = false;

    QString m_strRepairPack; // an update that broke off, to run again
    unsigned int m_uRepairSeed = 0;

    // The library of the current segment, and what the model expects of it:
    // the names each song may show, and the slots whose song changed
    // without being recorded (a broken-off command), which may show as
    // unknown until recorded.
    std::unique_ptr<CSongLibrary> m_pLibrary;
    std::unique_ptr<CSongCache> m_pCache;
    std::unique_ptr<CSlotNames> m_pNames;
    std::map<unsigned int, QStringList> m_mapNames; // by song seed; "" is unnamed
    std::vector<bool> m_vecUnrecorded;
    std::vector<unsigned int> m_vecTouched; // slots the operation may have changed
    bool m_bOpDone = false;                 // it completed
    // Slots a copy, move or swap placed songs in: the library follows them
    // itself, only with the pedal's proof.
    std::vector<unsigned int> m_vecFollowed;
    bool m_bOpClean = false; // it completed with no fault hit
    std::vector<unsigned int>
        m_vecRecordedNow;                // slots the pedal recorded since the last connection
    std::vector<SSoakSong> m_vecSurvive; // songs a settled break must have kept
    mutable std::map<QByteArray, SSoakSong> m_mapBySha;

    // Ends the host's waits while the pedal has no power.
    std::atomic<bool> m_bKick{false};
    std::atomic<bool> m_bStop{false};
    std::mutex m_kickMutex;
    std::thread m_kicker;
};
