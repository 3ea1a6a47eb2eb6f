/*
 * Plays a looper pedal on a mass-storage volume in memory, so that code written against
 * CStorageAccess can run without hardware. A caller finds the volume with drive_paths() and
 * query_descriptor(), opens it, and sends commands to pass_through(), which applies holds, forced
 * failures and the plug state before execute() acts on the stored song or firmware. A song
 * transfer begins with the song information command; written data is gathered apart and replaces
 * the song once its length is set.
 */
#include "virtual/CVirtualMassStoragePedal.h"

#include "device/LooperModels.h"

#include <algorithm>
#include <cstring>

namespace
{
// Vendor and product are padded with spaces to 8 and 16 characters, the widths of the SCSI inquiry
// fields.
struct SVirtualDrive
{
    const char* path;
    bool usb;
    const char* vendor;
    const char* product;
};

// Volumes other than the pedal: they must be skipped by the search.
const SVirtualDrive OTHER_DRIVES[] = {
    {"\\\\.\\C:", false, "ATA     ", "KORVAN          "}, // fixed disk
    {"\\\\.\\E:", true, "SANDISK ", "KORVAN          "},  // another vendor's USB stick
    {"\\\\.\\G:", true, "MOXU    ", "PLAYER          "},  // the same maker, another product
};

// Little-endian whatever the host's byte order: 0x00012345 is stored as 45 23 01 00.
void put_u32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t get_s24(const uint8_t* p)
{
    // The shift left puts the sample's sign bit at bit 31, and the shift back copies it down: FF
    // FF FF becomes 0xFFFFFF00 and then -1.
    const uint32_t v = p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    return static_cast<int32_t>(v << 8) >> 8;
}

// Keeps the low 24 bits, so a value outside -8388608..8388607 does not survive the round trip
// through get_s24().
void put_s24(uint8_t* p, int32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}
} // namespace

CVirtualMassStoragePedal::CVirtualMassStoragePedal(uint8_t model, uint16_t firmwareVersion)
    : m_nModel(model), m_nFirmware(firmwareVersion)
{
}

// Lists all 26 letters whatever is plugged in; query_descriptor() then refuses those without a
// volume.
std::vector<std::string> CVirtualMassStoragePedal::drive_paths()
{
    std::vector<std::string> paths;
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        paths.push_back(std::string("\\\\.\\") + letter + ':');
    return paths;
}

bool CVirtualMassStoragePedal::query_descriptor(const std::string& path,
                                                SStorageDescriptor& descriptor)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    // Logged before the lookup, so that refused volumes appear in queried() too.
    m_vecQueried.push_back(path);
    if (path == PEDAL_PATH && m_bPlugged)
    {
        descriptor.usb = true;
        descriptor.vendor = "MOXU    ";
        descriptor.product = looper_model(m_nModel).product;
        return true;
    }
    for (const SVirtualDrive& drive : OTHER_DRIVES)
        if (path == drive.path)
        {
            descriptor.usb = drive.usb;
            descriptor.vendor = drive.vendor;
            descriptor.product = drive.product;
            return true;
        }
    return false;
}

intptr_t CVirtualMassStoragePedal::open(const std::string& path, uint32_t access, uint32_t share)
{
    (void)share;
    std::lock_guard<std::mutex> lock(m_mtx);
    m_vecOpens.push_back({path, access});
    if (path == PEDAL_PATH)
    {
        if (!m_bPlugged)
            return INVALID_HANDLE;
        // Handle numbers only count up and are not reused, so a closed handle stays recognisable
        // as stale in pass_through().
        m_setPedalHandles.insert(m_nNextHandle);
        return m_nNextHandle++;
    }
    for (const SVirtualDrive& drive : OTHER_DRIVES)
        if (path == drive.path)
        {
            m_setOtherHandles.insert(m_nNextHandle);
            return m_nNextHandle++;
        }
    return INVALID_HANDLE;
}

void CVirtualMassStoragePedal::close(intptr_t handle)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_setPedalHandles.erase(handle);
    m_setOtherHandles.erase(handle);
}

// The order of the steps matters: wait while held, log, count stale handles, apply the forced
// failure, then check the handle and the plug. A command that fails here is therefore still in
// commands(), but has not changed the song or firmware.
bool CVirtualMassStoragePedal::pass_through(intptr_t handle, const SCommandBlock& cdb, bool dataIn,
                                            uint8_t* data, uint32_t length)
{
    std::unique_lock<std::mutex> lock(m_mtx);
    ++m_nPending;
    // Waiting releases the mutex, so the test can still call pending(), unplug() or
    // hold_commands(false) meanwhile. The plug state is checked after the wait, so a pedal
    // unplugged during a hold fails the held command.
    m_cvHold.wait(lock, [this] { return !m_bHold; });
    --m_nPending;
    m_vecCommands.push_back({cdb, dataIn, length});
    // A handle of another drive is open and so not stale, but its commands fail below all the
    // same.
    const bool pedal = m_setPedalHandles.count(handle) != 0;
    if (!pedal && m_setOtherHandles.count(handle) == 0)
        ++m_nStale;
    // With fail_command(3) the counter goes 3, 2, 1 over two commands that pass, and the third
    // brings it to 0 and fails. It then stays at 0, so later commands are not affected. Commands
    // on stale handles use up the count as well.
    if (m_nFailIn > 0 && --m_nFailIn == 0)
        return false;
    if (!pedal || !m_bPlugged)
        return false;
    return execute(cdb, dataIn, data, length);
}

// Expects m_mtx to be held by the caller; locking it again here would deadlock. Each command
// checks direction and length before it touches the buffer or the state.
bool CVirtualMassStoragePedal::execute(const SCommandBlock& cdb, bool dataIn, uint8_t* data,
                                       uint32_t length)
{
    switch (command_of(cdb))
    {
    case CMD_READ_SONG_INFO:
        if (!dataIn || length != LOOPER_SONG_INFO_SIZE)
            return false;
        // Starts a song transfer in either direction.
        data[0] = m_vecSong.empty() ? 1 : 0;
        put_u32(data + 1, static_cast<uint32_t>(m_vecSong.size()));
        // Reads and writes share this position. Without the reset, a second transfer would go on
        // where the previous one ended.
        m_nPosition = 0;
        m_vecIncoming.clear();
        return true;
    case CMD_READ_SONG_DATA:
        if (!dataIn || length > LOOPER_SONG_BLOCK)
            return false;
        for (uint32_t i = 0; i < length; ++i)
        {
            // Reading past the end gives zeros instead of failing, because an export asks for more
            // than the song holds: with 5000 bytes stored, a read of 8192 returns them and 3192
            // zeros.
            const size_t at = size_t(m_nPosition) + i;
            data[i] = at < m_vecSong.size() ? m_vecSong[at] : 0;
        }
        m_nPosition += length;
        return true;
    case CMD_WRITE_SONG_DATA:
        if (dataIn || length > LOOPER_SONG_BLOCK)
            return false;
        // The buffer must reach the end of this block before the copy; max keeps it from
        // shrinking.
        m_vecIncoming.resize(std::max<size_t>(m_vecIncoming.size(), size_t(m_nPosition) + length));
        std::memcpy(m_vecIncoming.data() + m_nPosition, data, length);
        m_nPosition += length;
        return true;
    case CMD_SET_SONG_LENGTH:
    {
        if (dataIn || length != LOOPER_SONG_INFO_SIZE)
            return false;
        const uint32_t songLength = data[1] | (uint32_t(data[2]) << 8) | (uint32_t(data[3]) << 16) |
                                    (uint32_t(data[4]) << 24);
        // Cuts off the padding of the last written block, or fills up with zeros if less was
        // written. Until the swap below song() still returns the old song; a length of 0 leaves no
        // song stored.
        m_vecIncoming.resize(songLength, 0);
        m_vecSong.swap(m_vecIncoming);
        m_vecIncoming.clear();
        m_nPosition = 0;
        return true;
    }
    case CMD_READ_FIRMWARE_VERSION:
        if (!dataIn || length != 2)
            return false;
        data[0] = static_cast<uint8_t>(m_nFirmware);
        data[1] = static_cast<uint8_t>(m_nFirmware >> 8);
        return true;
    case CMD_WRITE_FIRMWARE_IMAGE:
        if (dataIn || length != LOOPER_FIRMWARE_IMAGE_SIZE)
            return false;
        // The next version read answers from this image: 0x05 in byte 20 and 0x01 in byte 21 give
        // 0x0105.
        m_vecFirmwareImage.assign(data, data + length);
        // This simulation's own convention: the version in bytes 20 and 21 of the image.
        m_nFirmware = static_cast<uint16_t>(data[20] | (data[21] << 8));
        return true;
    case CMD_UNKNOWN:
        break;
    }
    return false;
}

// Hands out one change per call, oldest first, so unplug() followed by plug() is seen as a removal
// and then an arrival, although the pedal is already back.
EDeviceChange CVirtualMassStoragePedal::poll_change()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    if (m_queChanges.empty())
        return DEVICE_CHANGE_NONE;
    const EDeviceChange change = m_queChanges.front();
    m_queChanges.pop_front();
    return change;
}

// Leaves the stream position alone; the song information command is what rewinds it.
void CVirtualMassStoragePedal::set_song(const std::vector<uint8_t>& stream)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_vecSong = stream;
}

std::vector<uint8_t> CVirtualMassStoragePedal::song() const
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_vecSong;
}

bool CVirtualMassStoragePedal::song_stored() const
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return !m_vecSong.empty();
}

uint16_t CVirtualMassStoragePedal::firmware_version() const
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_nFirmware;
}

std::vector<uint8_t> CVirtualMassStoragePedal::firmware_image() const
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_vecFirmwareImage;
}

// Replaces a countdown still running.
void CVirtualMassStoragePedal::fail_command(int n)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_nFailIn = n;
}

void CVirtualMassStoragePedal::hold_commands(bool hold)
{
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_bHold = hold;
    }
    // Wakes every waiting command, after the lock is released so that they need not block on it
    // again.
    m_cvHold.notify_all();
}

int CVirtualMassStoragePedal::pending() const
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_nPending;
}

int CVirtualMassStoragePedal::stale_commands() const
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_nStale;
}

// Open handles stay in their set: their commands fail while the pedal is unplugged and work again
// after plug().
void CVirtualMassStoragePedal::unplug()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_bPlugged = false;
    m_queChanges.push_back(DEVICE_CHANGE_REMOVAL);
}

void CVirtualMassStoragePedal::plug()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_bPlugged = true;
    m_queChanges.push_back(DEVICE_CHANGE_ARRIVAL);
}

std::vector<SVirtualCommand> CVirtualMassStoragePedal::commands() const
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_vecCommands;
}

std::vector<SVirtualOpen> CVirtualMassStoragePedal::opens() const
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_vecOpens;
}

std::vector<std::string> CVirtualMassStoragePedal::queried() const
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_vecQueried;
}

// Clears the three logs only; the stale count, a running failure countdown and the song remain.
void CVirtualMassStoragePedal::clear_log()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_vecCommands.clear();
    m_vecOpens.clear();
    m_vecQueried.clear();
}

// A page holds 682 whole frames and a few unused bytes: 682 * 6 = 4092 of 4096 in stereo, 682 * 3
// = 2046 of 2048 in mono. Samples that do not fill a last frame are dropped.
std::vector<uint8_t> CVirtualMassStoragePedal::make_stream(int channels,
                                                           const std::vector<int32_t>& samples)
{
    const size_t frameBytes = 3 * size_t(channels);
    const size_t pageSize = channels == 2 ? 4096 : 2048;
    const size_t perPage = 682;
    const size_t frames = samples.size() / size_t(channels);
    std::vector<uint8_t> stream;
    if (frames == 0)
        return stream;
    // Up to the end of the last sample; unused page-end bytes before it are included.
    const size_t last = frames - 1;
    // For 683 stereo frames last is 682, which is frame 0 of page 1: 1 * 4096 + 1 * 6 = 4102
    // bytes.
    stream.assign((last / perPage) * pageSize + (last % perPage + 1) * frameBytes, 0);
    for (size_t f = 0; f < frames; ++f)
    {
        uint8_t* p = stream.data() + (f / perPage) * pageSize + (f % perPage) * frameBytes;
        for (int c = 0; c < channels; ++c)
            put_s24(p + 3 * c, samples[f * size_t(channels) + size_t(c)]);
    }
    return stream;
}

// The inverse of make_stream(): it takes 682 frames from each page and skips the unused bytes by
// stepping to the next page.
std::vector<int32_t> CVirtualMassStoragePedal::read_stream(int channels,
                                                           const std::vector<uint8_t>& stream)
{
    const size_t frameBytes = 3 * size_t(channels);
    const size_t pageSize = channels == 2 ? 4096 : 2048;
    std::vector<int32_t> samples;
    for (size_t page = 0; page < stream.size(); page += pageSize)
        for (size_t f = 0; f < 682; ++f)
        {
            const size_t at = page + f * frameBytes;
            // Ends at the first frame that is not wholly there. In a stereo stream of 4102 bytes
            // the frame at 4096 still fits; the one at 4102 does not.
            if (at + frameBytes > stream.size())
                return samples;
            for (int c = 0; c < channels; ++c)
                samples.push_back(get_s24(stream.data() + at + 3 * c));
        }
    return samples;
}
