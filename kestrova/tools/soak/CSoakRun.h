// A long seeded history of song and firmware operations on a virtual pedal,
// with faults injected at random commands, checked after every operation
// against a model of what each slot may hold (the song it held, the song
// being written, or nothing) by the tests' own NAND reader. A move or swap
// that breaks off must leave every song whole in some slot and be finished
// from its plan after a replug; the names a song library (in the run's own
// folder) shows for the slots must follow the songs.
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

    explicit CSoakRun(const SSoakOptions& options);
    ~CSoakRun();
    CSoakRun(const CSoakRun&) = delete;
    CSoakRun& operator=(const CSoakRun&) = delete;

    void set_import(FImport import) { m_fnImport = std::move(import); }
    void set_slot_operation(FSlotOperation op) { m_fnSlotOperation = std::move(op); }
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

    void start_segment(unsigned int modelId);
    void end_segment();
    bool replug();
    void arm_fault(EFaultKind kind, unsigned int command);
    bool disarm_fault(EFaultKind kind, unsigned int command); // true when it hit
    bool run_op(EOp op, unsigned int cancelAt);
    bool slot_operation(EOp op, unsigned int slot);
    // A slot of the model that holds a song, from a random start; -1 for none.
    int used_slot(unsigned int from) const;
    void settle_plan();
    void finish_slot_operation();
    QByteArray song_sha256(const SSoakSong& song) const;
    void check_names();
    void touch(unsigned int slot) { m_vecTouched.push_back(slot); }
    bool firmware_update(unsigned int packSeed);
    void repair_firmware();
    QString check_firmware() const;
    void check_flash();
    void violation(const QString& what);
    std::vector<unsigned char> song_bytes(const SSoakSong& song) const;

    SSoakOptions m_options;
    FImport m_fnImport;
    FSlotOperation m_fnSlotOperation;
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

    // The model: for each slot every song it may hold now.
    std::vector<std::vector<SSoakSong>> m_vecSlots;
    unsigned int m_uNextSeed = 1;
    // The last backup that completed: its folder and what it holds per slot.
    QString m_strBackupDir;
    std::vector<SSoakSong> m_vecBackup;
    unsigned int m_uFirmwareSeed = 0; // pack on the pedal, 0 before the first update
    QString m_strRepairPack;          // an update that broke off, to run again
    unsigned int m_uRepairSeed = 0;
    unsigned long long m_uProgramViolations = 0;

    // A move or swap that has not finished: its plan, kept as the window
    // keeps it, and the songs that must each stay whole in some slot.
    bool m_bPlanPending = false;
    SSlotOperation m_sPlan;
    std::vector<SSoakSong> m_vecPlanSongs;
    std::vector<unsigned int> m_vecPlanSlots;

    // The library of the current segment, and what the model expects of it:
    // the names each song may show, and the slots whose song changed
    // without being recorded (a broken-off command), which may show as
    // unknown until recorded.
    std::unique_ptr<CSongLibrary> m_pLibrary;
    std::unique_ptr<CSlotNames> m_pNames;
    std::map<unsigned int, QStringList> m_mapNames; // by song seed; "" is unnamed
    std::vector<bool> m_vecUnrecorded;
    std::vector<unsigned int> m_vecTouched; // slots the operation may have changed
    bool m_bOpDone = false;                 // it completed (a plan: once finished)

    // Ends the host's waits while the pedal has no power.
    std::atomic<bool> m_bKick{false};
    std::atomic<bool> m_bStop{false};
    std::mutex m_kickMutex;
    std::thread m_kicker;
};
