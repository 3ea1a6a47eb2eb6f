// Linux block devices: /sys/block/sd* in name order, USB found from the sysfs device path,
// vendor and model from the SCSI device's sysfs files, commands through SG_IO, and arrival
// and removal by comparing the /sys/block listing between polls.
// The kernel keeps vendor commands for CAP_SYS_RAWIO, which Zuvivi does not have: where SG_IO
// is refused (EPERM, EACCES), the handle's commands go through a zuvivi-scsi session instead,
// started on the first refusal and ended when the handle is closed.
// Thread: any; the poll state and the open handles are guarded. Failures: false /
// INVALID_HANDLE.
#pragma once

#include "device/CScsiHelperClient.h"
#include "device/CStorageAccess.h"
#include "scsi_helper/ScsiSystem.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>

class CLinuxStorageAccess : public CStorageAccess
{
public:
    // sysRoot lets a test point the search at a fake sysfs tree.
    // system and starter let a test put a simulated node and helper behind the commands;
    // by default the kernel and the installed helper serve.
    explicit CLinuxStorageAccess(const std::string& sysRoot = "/sys",
                                 const std::string& devRoot = "/dev", CScsiSystem* system = nullptr,
                                 std::unique_ptr<CScsiHelperStarter> starter = nullptr);
    ~CLinuxStorageAccess() override;

    std::vector<std::string> drive_paths() override;
    bool query_descriptor(const std::string& path, SStorageDescriptor& descriptor) override;
    intptr_t open(const std::string& path, uint32_t access, uint32_t share) override;
    void close(intptr_t handle) override;
    bool pass_through(intptr_t handle, const SCommandBlock& cdb, bool dataIn, uint8_t* data,
                      uint32_t length) override;
    EDeviceChange poll_change() override;

private:
    struct SOpenNode
    {
        std::string path;
        std::shared_ptr<CScsiHelperSession> helper;
        bool helperFailed = false; // do not start it again for this handle
    };

    std::set<std::string> block_devices() const;
    std::shared_ptr<CScsiHelperSession> helper_for(intptr_t handle);

    std::string m_strSysRoot;
    std::string m_strDevRoot;
    std::mutex m_mtxPoll;
    std::set<std::string> m_setKnown;
    CScsiSystem& m_system;
    std::unique_ptr<CScsiHelperStarter> m_pStarter;
    std::mutex m_mtxOpen;
    std::map<intptr_t, SOpenNode> m_mapOpen;
};
