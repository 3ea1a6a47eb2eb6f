// A simulated looper pedal behind the MIDI port interface.
//
// It receives whole system-exclusive messages from the host (receive(), on
// the host's thread), queues them and answers each from its OWN thread
// through the MIDI system's input ports, as a USB-MIDI device does. In update
// mode it speaks command packets (8-bit packing), in app mode short commands.
// It keeps a sparse NAND and a system flash with real flash rules (erase to
// 0xFF, programming only clears bits) and records every write over bytes that
// were not erased, so tests can assert the host never does that.
//
// Ownership: the test (or demo) owns the pedal; CVirtualMidiSystem only
// refers to it and must be told (unplug) before the pedal goes, although the
// destructor also cuts the connection.
// Threads: every public member may be called from any thread. Flash access
// takes one lock per call/command, never per byte.
// Failure: bad traffic is answered as the firmware would (status 1 or no
// answer); nothing throws except the constructor on an invalid config.
#pragma once

#include "virtual_pedal/CVirtualFlash.h"
#include "virtual_pedal/SVirtualPedalConfig.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CVirtualDevice;

class CVirtualPedal
{
public:
    enum ECommandKind
    {
        CMD_ANY,
        CMD_QUERY,
        CMD_READ,
        CMD_WRITE,
        CMD_ERASE,
        CMD_CHECKSUM,
        CMD_PING,
        CMD_REGISTER,
        CMD_UPDATE_REQUEST, // app-mode request for update mode
        CMD_OTHER,          // anything not understood (answered with status 1 or ignored)
        CMD_KIND_COUNT
    };

    enum EFault
    {
        FAULT_NO_ANSWER,    // command executed, reply lost
        FAULT_WRONG_CODE,   // reply code byte (app mode: byte 1) changed
        FAULT_SHORT_REPLY,  // reply loses its last two bytes (app mode: last byte)
        FAULT_BAD_CHECKSUM, // reply checksum byte (app mode: last byte) corrupted
        FAULT_STATUS_1,     // command refused: not executed, status-1 acknowledgement
                            // (app mode: no answer)
        FAULT_WRONG_SUM,    // flash-sum reply carries sum + 1 (other replies untouched)
        FAULT_LATE_ANSWER   // command executed, reply sent only after late_answer_ms; the
                            // pedal is busy meanwhile, later commands wait their turn
    };

    // Timing of the USB-MIDI link, for benchmarks. A message of B bytes on the
    // wire (0xF0 and 0xF7 included) takes B / bytes_per_ms ms; with
    // whole_frames every transfer is rounded up to whole 1 ms USB frames.
    // process_ms[k] is the pedal's own time for a command of kind k
    // (CMD_ANY is added to every command).
    struct SLinkModel
    {
        double bytes_per_ms = 48.0;
        bool whole_frames = true;
        double process_ms[CMD_KIND_COUNT] = {};

        // Full-speed USB-MIDI as simple pedal firmwares run it: each USB-MIDI
        // event carries 3 sysex bytes in 4 bytes, one 64-byte bulk packet
        // (16 events = 48 sysex bytes) per 1 ms frame and direction.
        // Processing: query 0.05, read 0.2, write 1.5 (program ~2 pages),
        // erase 2.0 (block erase), checksum 1.0, short commands 0.05 ms.
        static SLinkModel full_speed_usb_midi();

        double wire_ms(size_t wireBytes) const;

        // The least time count update-mode commands of kind take with their
        // answers: a read or write of chunk bytes each, an erase, a flash sum.
        double command_ms(ECommandKind kind, unsigned long long count, unsigned chunk = 0) const;
        // The least time moving bytes of flash from (CMD_READ) or to
        // (CMD_WRITE) the pedal takes: commands of the protocol's largest
        // chunk, the last one shorter, nothing else. Unlike floor_ms() it
        // counts nothing that was sent, so a command retried or wasted
        // shows in a ratio over it.
        double payload_ms(ECommandKind kind, unsigned long long bytes) const;
    };

    explicit CVirtualPedal(const SVirtualPedalConfig& config);
    ~CVirtualPedal();
    CVirtualPedal(const CVirtualPedal&) = delete;
    CVirtualPedal& operator=(const CVirtualPedal&) = delete;

    SVirtualPedalConfig config() const;
    std::string port_name() const;

    // Mode and power.
    bool is_in_update_mode() const;
    bool is_plugged() const;
    bool is_powered() const;
    void set_app_mode(bool appMode); // as if the pedal rebooted into that mode
    // The app-mode request for update mode took effect; from then on the pedal
    // comes up in update mode whenever it is plugged in or powered again.
    bool update_mode_requested() const;

    // Flash, for tests. Reads outside the NAND give an empty vector; unmapped
    // system flash reads 0xFF. Raw writes replace bytes (no flash rules, no
    // violation) and return false when a byte falls outside the flash.
    std::vector<unsigned char> read_nand(unsigned addr, unsigned len) const;
    bool write_nand_raw(unsigned addr, const void* data, unsigned len);
    void erase_nand_block(unsigned addr); // the block holding addr
    std::vector<unsigned char> read_system(unsigned addr, unsigned len) const;
    bool write_system_raw(unsigned addr, const void* data, unsigned len);
    bool erase_system_sector(unsigned addr); // false unless addr starts a sector
    // Bytes programmed by the host over bytes that were not erased (0xFF).
    unsigned long long program_violations() const;
    unsigned int first_violation_address() const; // 0xFFFFFFFF when none
    unsigned int nand_blocks_in_use() const;      // blocks not wholly erased

    // Faults. nth counts from 1 among commands of that kind from now on.
    void inject_fault(ECommandKind kind, unsigned int nth, EFault fault);
    void clear_faults();
    // Answers nthCommand more commands, then loses power: later messages are
    // dropped, the flash keeps what was written. restore_power() or a replug
    // brings it back (in the mode it boots into).
    void power_cut_after(unsigned int nthCommand);
    void restore_power();
    // How long FAULT_LATE_ANSWER holds its reply back (default 1000 ms).
    void set_late_answer_ms(unsigned int ms);
    // A broken pedal for checking the checkers: every NAND erase is
    // acknowledged as done and nothing is erased.
    void set_ignore_nand_erases(bool ignore) { m_ignoreNandErases = ignore; }

    // Deliver replies in pieces of this many bytes (0: one callback per
    // message), to try the host's tolerance of split input.
    void set_reply_split(unsigned int pieceBytes);

    // Counters since construction or reset_counters(); commands counted while
    // powered, by kind (CMD_ANY: all).
    unsigned commands(ECommandKind kind) const;
    unsigned long long bytes_to_pedal() const;   // wire bytes received
    unsigned long long bytes_from_pedal() const; // wire bytes sent
    void reset_counters();                       // also resets floor_ms()

    // Null: answer as fast as possible. The model is copied.
    void set_link_model(const SLinkModel* model);
    // The time the traffic since reset_counters() needs on the link model
    // when the host adds nothing: per message wire time in + processing +
    // wire time out. 0 without a link model.
    double floor_ms() const;

    // Waits until every received message has been answered (or dropped).
    bool wait_idle(int timeoutMs = 5000) const;

    // Whole flash (sparse NAND, system flash) and config in one file.
    // load_flash checks every size and leaves the pedal unchanged on failure.
    // save_flash writes a file of a unique name beside path and moves it
    // over path only when whole.
    bool save_flash(const std::string& path) const;
    bool load_flash(const std::string& path);
    std::string last_error() const;

    // For CVirtualMidiSystem and its ports.
    void attach(const std::shared_ptr<CVirtualDevice>& device); // plugged in (boots)
    void detach();                                              // unplugged
    void receive(const unsigned char* message, size_t size);    // host thread

private:
    struct SIncoming
    {
        std::vector<unsigned char> bytes;
        std::chrono::steady_clock::time_point sent;
        unsigned int generation;
    };
    struct SFault
    {
        ECommandKind kind;
        unsigned target; // value of the kind's counter that triggers it
        EFault fault;
    };
    struct SReply
    {
        std::vector<unsigned char> payload;
        bool answer = false;
        ECommandKind kind = CMD_OTHER;
    };

    void run();
    void handle(SIncoming& in);
    static ECommandKind classify(const std::vector<unsigned char>& payload, bool updateMode);
    SReply process_packet(const std::vector<unsigned char>& payload, ECommandKind kind,
                          const EFault* fault);
    SReply process_short(const std::vector<unsigned char>& payload, ECommandKind kind,
                         const EFault* fault);
    void boot();
    bool take_fault(ECommandKind kind, EFault& fault);
    bool sleep_until(std::chrono::steady_clock::time_point t);
    void deliver(const std::vector<unsigned char>& message, unsigned int generation);

    static std::vector<unsigned char> make_packet(unsigned char code,
                                                  const std::vector<unsigned char>& data);
    static std::vector<unsigned char> make_status(unsigned char status);
    std::vector<unsigned char> query_data() const;

    mutable std::mutex m_flashMutex; // m_config, m_flash
    SVirtualPedalConfig m_config;
    CVirtualFlash m_flash;

    mutable std::mutex m_stateMutex; // device, faults, link, mode flags
    std::shared_ptr<CVirtualDevice> m_device;
    std::vector<SFault> m_faults;
    bool m_hasLink = false;
    SLinkModel m_link;
    double m_floorMs = 0;
    std::chrono::steady_clock::time_point m_inFree, m_procFree, m_outFree;
    unsigned int m_powerCutIn = 0; // 0: none pending
    unsigned int m_generation = 0; // bumped on every plug/unplug/power change
    std::string m_lastError;

    std::atomic<bool> m_updateMode{false};
    std::atomic<bool> m_updateRequested{false};
    std::atomic<bool> m_powered{true};
    std::atomic<bool> m_ignoreNandErases{false};
    std::atomic<unsigned> m_split{0};
    std::atomic<unsigned> m_lateMs{1000};
    std::atomic<unsigned> m_counts[CMD_KIND_COUNT];
    std::atomic<unsigned long long> m_bytesIn{0}, m_bytesOut{0};

    mutable std::mutex m_queueMutex;
    std::condition_variable m_workCv;         // new work or stop: the pedal thread
    mutable std::condition_variable m_idleCv; // queue drained: wait_idle
    std::condition_variable m_stopCv;         // stop: ends a link-model sleep
    std::deque<SIncoming> m_queue;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};
