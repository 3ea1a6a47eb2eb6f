// Windows volumes: \\.\X: paths, the storage property query, SCSI pass-through direct,
// and WM_DEVICECHANGE volume arrival and removal. Stateless apart from the OS handles it
// hands out, so any thread may call it. Failures: false / INVALID_HANDLE.
#pragma once

#include "device/CStorageAccess.h"

class CWindowsStorageAccess : public CStorageAccess
{
public:
    std::vector<std::string> drive_paths() override;
    bool query_descriptor(const std::string& path, SStorageDescriptor& descriptor) override;
    intptr_t open(const std::string& path, uint32_t access, uint32_t share) override;
    void close(intptr_t handle) override;
    bool pass_through(intptr_t handle, const SCommandBlock& cdb, bool dataIn, uint8_t* data,
                      uint32_t length) override;
    EDeviceChange native_change(const void* message) override;
};
