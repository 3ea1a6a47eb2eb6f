/*
 * Simulates the pedal's side of a MIDI link. Messages from the host are stamped and queued on the
 * caller's thread, and one pedal thread then takes them in order, decodes and counts them, applies
 * planned faults, obtains a reply, delays it as the link model demands and delivers it. A
 * generation number ties a message to the power and plug session it arrived in, so work left over
 * from an ended session is dropped. Separate mutexes guard the session state, the queue, and the
 * flash with its config; where they nest here, the state mutex is taken first.
 */
#include "virtual_pedal/CVirtualPedal.h"

#include "device/PedalProtocol.h"
#include "midi/SysexCodec.h"
#include "virtual_pedal/CVirtualDevice.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{
using Clock = std::chrono::steady_clock;

Clock::time_point after(Clock::time_point t, double ms)
{
    // The cast cuts the fractional milliseconds down to whole clock ticks.
    return t + std::chrono::duration_cast<Clock::duration>(
                   std::chrono::duration<double, std::milli>(ms));
}
} // namespace

// ---- link model -------------------------------------------------------------

CVirtualPedal::SLinkModel CVirtualPedal::SLinkModel::full_speed_usb_midi()
{
    SLinkModel m;
    m.bytes_per_ms = 48.0;
    m.whole_frames = true;
    // CMD_ANY and CMD_OTHER keep their initial 0, so this model has no flat cost per command, and
    // a message not understood costs just its wire time.
    m.process_ms[CMD_QUERY] = 0.05;
    m.process_ms[CMD_READ] = 0.2;
    m.process_ms[CMD_WRITE] = 1.5;
    m.process_ms[CMD_ERASE] = 2.0;
    m.process_ms[CMD_CHECKSUM] = 1.0;
    m.process_ms[CMD_PING] = 0.05;
    m.process_ms[CMD_REGISTER] = 0.05;
    m.process_ms[CMD_UPDATE_REQUEST] = 0.05;
    return m;
}

double CVirtualPedal::SLinkModel::wire_ms(size_t wireBytes) const
{
    // A rate of zero or less means an infinitely fast wire, and an absent reply takes no frame.
    if (bytes_per_ms <= 0 || wireBytes == 0)
        return 0;
    double ms = static_cast<double>(wireBytes) / bytes_per_ms;
    // 96 bytes at 48 per ms give 2 frames, 97 give 3. The small subtraction keeps a rounding error
    // just above a whole number from costing an extra frame.
    return whole_frames ? std::ceil(ms - 1e-9) : ms;
}

double CVirtualPedal::SLinkModel::command_ms(ECommandKind kind, unsigned long long count,
                                             unsigned chunk) const
{
    // Packets: 7 bytes around the fields; a read names type, address and
    // length (8) and its answer repeats them before the data; a write
    // carries them and the data; an erase names type and address (5); a sum
    // type, address and length (9), answered with them and the sum (2). A
    // status answer holds one byte.
    unsigned request = 0, answer = 0;
    switch (kind)
    {
    case CMD_READ:
        request = pedal::PACKET_OVERHEAD + 8;
        answer = pedal::PACKET_OVERHEAD + 8 + chunk;
        break;
    case CMD_WRITE:
        request = pedal::PACKET_OVERHEAD + 8 + chunk;
        answer = pedal::PACKET_OVERHEAD + 1;
        break;
    case CMD_ERASE:
        request = pedal::PACKET_OVERHEAD + 5;
        answer = pedal::PACKET_OVERHEAD + 1;
        break;
    case CMD_CHECKSUM:
        request = pedal::PACKET_OVERHEAD + 9;
        answer = pedal::PACKET_OVERHEAD + 11;
        break;
    default:
        return 0;
    }
    // The 2 stands for the 0xF0 and 0xF7 around the packed packet. An erase under the full-speed
    // model takes 1 + 0 + 2.0 + 1 = 4 ms, provided request and answer each pack into at most 46
    // bytes.
    const double one = wire_ms(2 + sysex::packed_size(request)) + process_ms[CMD_ANY] +
                       process_ms[kind] + wire_ms(2 + sysex::packed_size(answer));
    return one * double(count);
}

double CVirtualPedal::SLinkModel::payload_ms(ECommandKind kind, unsigned long long bytes) const
{
    const unsigned chunk = kind == CMD_READ ? pedal::READ_CHUNK : pedal::WRITE_CHUNK;
    if (kind != CMD_READ && kind != CMD_WRITE)
        return 0;
    // Full chunks first, then one shorter command for the rest. Without the test for a remainder,
    // an exact multiple would be charged for an extra command that carries no data.
    return command_ms(kind, bytes / chunk, chunk) +
           (bytes % chunk ? command_ms(kind, 1, unsigned(bytes % chunk)) : 0.0);
}

// ---- life cycle -------------------------------------------------------------

static const SVirtualPedalConfig& checked(const SVirtualPedalConfig& config)
{
    // Called from the initialiser list, so a bad config throws before the flash is built from it
    // and before the thread exists.
    std::string error = config.validate();
    if (!error.empty())
        throw std::invalid_argument("virtual pedal config: " + error);
    return config;
}

CVirtualPedal::CVirtualPedal(const SVirtualPedalConfig& config)
    : m_config(checked(config)), m_flash(config)
{
    // The array has no initialisers in the class, so the counters must be zeroed before the thread
    // can raise them.
    for (auto& c : m_counts)
        c = 0;
    m_updateMode = !config.app_mode;
    // Started last, because run() uses the queue, the flags and the counters at once.
    m_thread = std::thread(&CVirtualPedal::run, this);
}

CVirtualPedal::~CVirtualPedal()
{
    {
        // Setting the flag under the queue mutex means a thread that has just tested its wait
        // condition cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stop = true;
    }
    m_workCv.notify_all();
    m_stopCv.notify_all();
    m_idleCv.notify_all();
    // The pedal thread may still be delivering to the device, so it must end before detach() lets
    // the device go. Messages still queued are dropped.
    m_thread.join();
    detach();
}

SVirtualPedalConfig CVirtualPedal::config() const
{
    // load_flash() can replace the whole config, so it is copied out under the same lock.
    std::lock_guard<std::mutex> lock(m_flashMutex);
    return m_config;
}

std::string CVirtualPedal::port_name() const
{
    std::lock_guard<std::mutex> lock(m_flashMutex);
    return m_config.port_name;
}

bool CVirtualPedal::is_in_update_mode() const
{
    return m_updateMode;
}
bool CVirtualPedal::is_powered() const
{
    return m_powered;
}
bool CVirtualPedal::update_mode_requested() const
{
    return m_updateRequested;
}
void CVirtualPedal::set_app_mode(bool appMode)
{
    // Changes the live mode alone; the next boot() chooses again from the update request and the
    // config.
    m_updateMode = !appMode;
}

bool CVirtualPedal::is_plugged() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_device != nullptr;
}

void CVirtualPedal::boot()
{
    // Caller holds m_stateMutex.
    bool appMode;
    {
        // Taken while m_stateMutex is held. Code holding the flash or queue mutex must therefore
        // not go on to take the state mutex, or two threads could wait for each other forever.
        std::lock_guard<std::mutex> lock(m_flashMutex);
        appMode = m_config.app_mode;
    }
    m_powered = true;
    m_powerCutIn = 0;
    // A granted update request outranks the app mode in the config.
    m_updateMode = m_updateRequested || !appMode;
    // The clock's epoch counts as free long ago, so the first message of the session waits for no
    // earlier traffic.
    m_inFree = m_procFree = m_outFree = Clock::time_point();
    // Makes the command in progress stale. It also catches a receive() that read the old number
    // but queues its message after the clearing below.
    ++m_generation;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.clear();
    }
    m_idleCv.notify_all();
}

void CVirtualPedal::attach(const std::shared_ptr<CVirtualDevice>& device)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_device = device;
    boot();
}

void CVirtualPedal::detach()
{
    std::shared_ptr<CVirtualDevice> device;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // Swapping leaves m_device null, so a second detach() finds nothing to disconnect.
        // disconnect() itself runs after both locks are released.
        device.swap(m_device);
        ++m_generation;
        std::lock_guard<std::mutex> queueLock(m_queueMutex);
        m_queue.clear();
    }
    m_idleCv.notify_all();
    if (device)
        device->disconnect();
}

void CVirtualPedal::power_cut_after(unsigned int nthCommand)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_powerCutIn = nthCommand;
    // Zero cuts the power now. Otherwise handle() counts down: with 2, the first command leaves 1,
    // and the second reaches 0, is answered, and then the power goes.
    if (nthCommand == 0)
    {
        m_powered = false;
        ++m_generation;
    }
}

void CVirtualPedal::restore_power()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    boot();
}

// ---- host side --------------------------------------------------------------

void CVirtualPedal::receive(const unsigned char* message, size_t size)
{
    unsigned generation;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (!m_powered)
            return;
        // Remembered with the message so handle() can tell whether the pedal was rebooted or
        // unplugged while it waited.
        generation = m_generation;
    }
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.push_back(SIncoming{std::vector<unsigned char>(message, message + size),
                                    Clock::now(), generation});
    }
    m_workCv.notify_one();
}

bool CVirtualPedal::wait_idle(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    // An empty queue is not enough, since run() removes a message before handling it. A timeout
    // gives false, while a stopping pedal gives true.
    return m_idleCv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return m_stop || (m_queue.empty() && !m_busy); });
}

void CVirtualPedal::run()
{
    for (;;)
    {
        SIncoming in;
        {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            m_workCv.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;
            in = std::move(m_queue.front());
            m_queue.pop_front();
            // Set under the same lock as the removal, so wait_idle() never sees an empty queue
            // with the message not yet marked as in work.
            m_busy = true;
        }
        handle(in);
        bool idle;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            m_busy = false;
            idle = m_queue.empty();
        }
        if (idle)
            m_idleCv.notify_all();
    }
}

bool CVirtualPedal::sleep_until(Clock::time_point t)
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    // Waiting releases the queue mutex, so receive() can go on queueing. A time already past
    // returns at once, and false tells handle() to give up without replying.
    m_stopCv.wait_until(lock, t, [this] { return m_stop; });
    return !m_stop;
}

// ---- one message ------------------------------------------------------------

void CVirtualPedal::handle(SIncoming& in)
{
    bool hasLink;
    SLinkModel link;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (!m_powered || in.generation != m_generation)
            return;
        // Copied so that one message is timed by one model even if set_link_model() is called
        // meanwhile.
        hasLink = m_hasLink;
        link = m_link;
    }
    m_bytesIn += in.bytes.size();

    const std::vector<unsigned char>& msg = in.bytes;
    // Read once, so the reply is framed the same way as the request even if the mode changes while
    // the command runs.
    bool updateMode = m_updateMode;
    bool isSysex = msg.size() >= 2 && msg.front() == 0xF0 && msg.back() == 0xF7;
    std::vector<unsigned char> payload;
    if (isSysex)
    {
        // The packed length serves as room for the unpacked bytes, and the payload is then cut to
        // the count unpack() returns.
        payload.resize(msg.size() - 2);
        if (updateMode)
            payload.resize(sysex::unpack(msg.data() + 1, msg.size() - 2, payload.data()));
        else
            payload.assign(msg.begin() + 1, msg.end() - 1);
    }

    SReply reply;
    bool lastBeforeCut = false;
    bool late = false;
    if (isSysex)
    {
        ECommandKind kind = classify(payload, updateMode);
        // Counted before take_fault() runs, because a fault fires when the counter equals its
        // target.
        ++m_counts[kind];
        ++m_counts[CMD_ANY];
        // Everything that decides this command's fate is charged before it
        // can be answered: a host that has its reply and then arms a power
        // cut or a fault never has them applied to this command.
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            // The first test keeps 0, which means no cut is pending, from wrapping round to a huge
            // count.
            lastBeforeCut = m_powerCutIn > 0 && --m_powerCutIn == 0;
        }
        EFault fault;
        bool faulty = take_fault(kind, fault);
        late = faulty && fault == FAULT_LATE_ANSWER;
        reply = updateMode ? process_packet(payload, kind, faulty ? &fault : nullptr)
                           : process_short(payload, kind, faulty ? &fault : nullptr);
    }

    std::vector<unsigned char> wire;
    if (reply.answer)
    {
        wire.reserve(sysex::packed_size(reply.payload.size()) + 2);
        wire.push_back(0xF0);
        if (updateMode)
        {
            wire.resize(1 + sysex::packed_size(reply.payload.size()));
            sysex::pack(reply.payload.data(), reply.payload.size(), wire.data() + 1);
        }
        else
            wire.insert(wire.end(), reply.payload.begin(), reply.payload.end());
        wire.push_back(0xF7);
    }

    if (hasLink)
    {
        double wireIn = link.wire_ms(msg.size());
        // A message that is not sysex costs no processing. The reply's own kind sets the time, not
        // the result of classify().
        double process = isSysex ? link.process_ms[CMD_ANY] + link.process_ms[reply.kind] : 0.0;
        double wireOut = link.wire_ms(wire.size());
        Clock::time_point done;
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            // Wire in, processing and wire out form a pipeline: a stage starts when the one before
            // is done and it is free itself. Two messages sent at 0 with times 1, 2 and 1 finish
            // at 4 and 6 ms, while m_floorMs, which ignores the overlap, grows by 8.
            Clock::time_point arrived = after(std::max(in.sent, m_inFree), wireIn);
            m_inFree = arrived;
            Clock::time_point processed = after(std::max(arrived, m_procFree), process);
            m_procFree = processed;
            done = processed;
            if (!wire.empty())
            {
                done = after(std::max(processed, m_outFree), wireOut);
                m_outFree = done;
            }
            m_floorMs += wireIn + process + wireOut;
        }
        if (!sleep_until(done))
            return;
    }

    // The extra delay starts after the link model's wait and blocks the pedal thread, which is
    // what holds later commands back.
    if (late && !sleep_until(Clock::now() + std::chrono::milliseconds(m_lateMs.load())))
        return;
    if (!wire.empty())
        deliver(wire, in.generation);

    if (lastBeforeCut)
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // The cut comes after the reply, or the last command would lose its answer. If the pedal
        // was rebooted or replugged meanwhile, the new session keeps its power.
        if (in.generation == m_generation)
        {
            m_powered = false;
            ++m_generation;
        }
    }
}

void CVirtualPedal::deliver(const std::vector<unsigned char>& message, unsigned int generation)
{
    std::shared_ptr<CVirtualDevice> device;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (generation != m_generation || !m_powered)
            return;
        // The copied pointer keeps the device alive once the lock is gone, so delivery can run
        // without holding a pedal mutex.
        device = m_device;
    }
    if (!device)
        return;
    m_bytesOut += message.size();
    size_t piece = m_split ? m_split.load() : message.size();
    // With pieces of 4, a reply of 10 bytes goes out as 4, 4 and 2.
    for (size_t at = 0; at < message.size(); at += piece)
        device->deliver(message.data() + at, std::min(piece, message.size() - at));
}

// ---- faults -----------------------------------------------------------------

void CVirtualPedal::inject_fault(ECommandKind kind, unsigned int nth, EFault fault)
{
    // Also keeps a kind out of range from indexing past the counters.
    if (kind < 0 || kind >= CMD_KIND_COUNT || nth == 0)
        return;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Stored as an absolute counter value: with 5 commands of the kind seen, nth 2 becomes target
    // 7.
    m_faults.push_back(SFault{kind, m_counts[kind] + nth, fault});
}

void CVirtualPedal::clear_faults()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_faults.clear();
}

bool CVirtualPedal::take_fault(ECommandKind kind, EFault& fault)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it)
    {
        // A CMD_ANY fault is matched against the total of all commands, the others against their
        // own kind. The earliest injected match wins and is removed, so it fires once.
        bool hit = (it->kind == kind && m_counts[kind] == it->target) ||
                   (it->kind == CMD_ANY && m_counts[CMD_ANY] == it->target);
        if (hit)
        {
            fault = it->fault;
            m_faults.erase(it);
            return true;
        }
    }
    return false;
}

void CVirtualPedal::set_late_answer_ms(unsigned int ms)
{
    m_lateMs = ms;
}

void CVirtualPedal::set_reply_split(unsigned int pieceBytes)
{
    m_split = pieceBytes;
}

// ---- counters and link --------------------------------------------------------

unsigned CVirtualPedal::commands(ECommandKind kind) const
{
    return (kind >= 0 && kind < CMD_KIND_COUNT) ? m_counts[kind].load() : 0;
}
unsigned long long CVirtualPedal::bytes_to_pedal() const
{
    return m_bytesIn;
}
unsigned long long CVirtualPedal::bytes_from_pedal() const
{
    return m_bytesOut;
}

void CVirtualPedal::reset_counters()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Pending faults keep counting from where they were injected.
    for (SFault& f : m_faults)
        f.target -= std::min(f.target, m_counts[f.kind].load());
    // Must follow the loop above, which needs the old counts: target 7 at count 5 becomes 2, the
    // second command after the reset. The min() there keeps a target already passed from wrapping
    // below zero.
    for (auto& c : m_counts)
        c = 0;
    m_bytesIn = 0;
    m_bytesOut = 0;
    m_floorMs = 0;
}

void CVirtualPedal::set_link_model(const SLinkModel* model)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_hasLink = model != nullptr;
    if (model)
        m_link = *model;
    // Forgets the backlog worked out under the former model, so new messages do not queue behind
    // its times.
    m_inFree = m_procFree = m_outFree = Clock::time_point();
}

double CVirtualPedal::floor_ms() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_floorMs;
}

// ---- flash access for tests -------------------------------------------------

std::vector<unsigned char> CVirtualPedal::read_nand(unsigned addr, unsigned len) const
{
    std::vector<unsigned char> out(len);
    std::lock_guard<std::mutex> lock(m_flashMutex);
    // A failed read empties the buffer, so callers tell failure by size; a length of 0 looks the
    // same.
    if (!m_flash.read(CVirtualFlash::TYPE_NAND, addr, out.data(), len))
        out.clear();
    return out;
}

bool CVirtualPedal::write_nand_raw(unsigned addr, const void* data, unsigned len)
{
    std::lock_guard<std::mutex> lock(m_flashMutex);
    return m_flash.set_raw(CVirtualFlash::TYPE_NAND, addr, static_cast<const unsigned char*>(data),
                           len);
}

void CVirtualPedal::erase_nand_block(unsigned addr)
{
    std::lock_guard<std::mutex> lock(m_flashMutex);
    m_flash.erase_nand_block_at(addr);
}

std::vector<unsigned char> CVirtualPedal::read_system(unsigned addr, unsigned len) const
{
    std::vector<unsigned char> out(len);
    std::lock_guard<std::mutex> lock(m_flashMutex);
    if (!m_flash.read(CVirtualFlash::TYPE_SYSTEM, addr, out.data(), len))
        out.clear();
    return out;
}

bool CVirtualPedal::write_system_raw(unsigned addr, const void* data, unsigned len)
{
    std::lock_guard<std::mutex> lock(m_flashMutex);
    return m_flash.set_raw(CVirtualFlash::TYPE_SYSTEM, addr,
                           static_cast<const unsigned char*>(data), len);
}

bool CVirtualPedal::erase_system_sector(unsigned addr)
{
    std::lock_guard<std::mutex> lock(m_flashMutex);
    return m_flash.erase(CVirtualFlash::TYPE_SYSTEM, addr);
}

unsigned long long CVirtualPedal::program_violations() const
{
    std::lock_guard<std::mutex> lock(m_flashMutex);
    return m_flash.violations();
}

unsigned int CVirtualPedal::first_violation_address() const
{
    std::lock_guard<std::mutex> lock(m_flashMutex);
    return m_flash.first_violation();
}

unsigned int CVirtualPedal::nand_blocks_in_use() const
{
    std::lock_guard<std::mutex> lock(m_flashMutex);
    return m_flash.blocks_in_use();
}

std::string CVirtualPedal::last_error() const
{
    // The text belongs to the state mutex, not the flash mutex. load_flash() sets it on failure
    // and does not clear it on success, so it may describe an earlier attempt.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_lastError;
}
