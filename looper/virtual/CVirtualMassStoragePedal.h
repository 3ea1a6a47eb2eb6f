// A simulated mass-storage pedal behind CStorageAccess, for tests and benchmarks.
// It offers three volumes besides itself (a fixed disk, a USB stick of another vendor whose
// product text contains the pedal's, and an empty letter) and answers the vendor commands:
// song information, song data in and out at its own stream position, set length, firmware
// version and image. It can fail the n-th command, and can be unplugged and plugged in.
// Thread: every call is guarded by one mutex (GUI thread and transfer worker both call it).
// Owned by the test; must outlive the devices using it.
#pragma once

#include "device/CStorageAccess.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

struct SVirtualCommand
{
    SCommandBlock cdb;
    bool dataIn = false;
    uint32_t length = 0;
};

struct SVirtualOpen
{
    std::string path;
    uint32_t access = 0;
};

class CVirtualMassStoragePedal : public CStorageAccess
{
public:
    static constexpr const char* PEDAL_PATH = "\\\\.\\F:";

    CVirtualMassStoragePedal(uint8_t model, uint16_t firmwareVersion);

    std::vector<std::string> drive_paths() override;
    bool query_descriptor(const std::string& path, SStorageDescriptor& descriptor) override;
    intptr_t open(const std::string& path, uint32_t access, uint32_t share) override;
    void close(intptr_t handle) override;
    bool pass_through(intptr_t handle, const SCommandBlock& cdb, bool dataIn, uint8_t* data,
                      uint32_t length) override;
    EDeviceChange poll_change() override;

    // The stored song stream; an empty stream means no song stored.
    void set_song(const std::vector<uint8_t>& stream);
    std::vector<uint8_t> song() const;
    bool song_stored() const;
    uint16_t firmware_version() const;
    std::vector<uint8_t> firmware_image() const;

    // The n-th command from now (1 = the next one) fails; 0 switches failing off.
    void fail_command(int n);
    // While held, commands wait (to catch a transfer in the middle); pending() counts them.
    void hold_commands(bool hold);
    int pending() const;
    // Commands sent on a handle that was not open (a device used after it was closed).
    int stale_commands() const;

    void unplug();
    void plug();

    std::vector<SVirtualCommand> commands() const;
    std::vector<SVirtualOpen> opens() const;
    std::vector<std::string> queried() const; // every volume whose descriptor was asked for
    void clear_log();

    // A song stream with the page layout of the given channel count (interleaved samples).
    static std::vector<uint8_t> make_stream(int channels, const std::vector<int32_t>& samples);
    // The samples of a stream, reading every page to the end of the stream.
    static std::vector<int32_t> read_stream(int channels, const std::vector<uint8_t>& stream);

private:
    bool execute(const SCommandBlock& cdb, bool dataIn, uint8_t* data, uint32_t length);

    mutable std::mutex m_mtx;
    std::condition_variable m_cvHold;
    uint8_t m_nModel;
    uint16_t m_nFirmware;
    bool m_bPlugged = true;
    bool m_bHold = false;
    std::vector<uint8_t> m_vecSong;
    std::vector<uint8_t> m_vecIncoming; // written song data, until its length is set
    uint32_t m_nPosition = 0;
    std::vector<uint8_t> m_vecFirmwareImage;
    int m_nFailIn = 0;
    int m_nPending = 0;
    int m_nStale = 0;
    intptr_t m_nNextHandle = 100;
    std::set<intptr_t> m_setPedalHandles;
    std::set<intptr_t> m_setOtherHandles;
    std::deque<EDeviceChange> m_queChanges;
    std::vector<SVirtualCommand> m_vecCommands;
    std::vector<SVirtualOpen> m_vecOpens;
    std::vector<std::string> m_vecQueried;
};
