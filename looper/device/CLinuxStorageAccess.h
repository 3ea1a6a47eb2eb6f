// Linux block devices: /sys/block/sd* in name order, USB found from the sysfs device path,
// vendor and model from the SCSI device's sysfs files, commands through SG_IO, and arrival
// and removal by comparing the /sys/block listing between polls.
// Thread: any; the poll state is guarded. Failures: false / INVALID_HANDLE.
#pragma once

#include "device/CStorageAccess.h"

#include <mutex>
#include <set>

class CLinuxStorageAccess : public CStorageAccess
{
public:
    // sysRoot lets a test point the search at a fake sysfs tree.
    explicit CLinuxStorageAccess(const std::string& sysRoot = "/sys",
                                 const std::string& devRoot = "/dev");

    std::vector<std::string> drive_paths() override;
    bool query_descriptor(const std::string& path, SStorageDescriptor& descriptor) override;
    intptr_t open(const std::string& path, uint32_t access, uint32_t share) override;
    void close(intptr_t handle) override;
    bool pass_through(intptr_t handle, const SCommandBlock& cdb, bool dataIn, uint8_t* data,
                      uint32_t length) override;
    EDeviceChange poll_change() override;

private:
    std::set<std::string> block_devices() const;

    std::string m_strSysRoot;
    std::string m_strDevRoot;
    std::mutex m_mtxPoll;
    std::set<std::string> m_setKnown;
};
