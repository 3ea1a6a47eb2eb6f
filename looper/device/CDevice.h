// One opened storage volume. Owns its handle (closed by Close and by the destructor);
// does not own the CStorageAccess, which must outlive it.
// Thread: whichever thread uses it; callers make sure only one does at a time.
// Failures: Open returns false and leaves the device closed.
#pragma once

#include "device/CStorageAccess.h"

#include <string>

class CDevice
{
public:
    explicit CDevice(CStorageAccess& access) : m_access(access) {}
    virtual ~CDevice();
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    // Opens an existing volume; an open handle is closed first.
    virtual bool Open(const std::string& path, uint32_t desiredAccess, uint32_t shareMode);
    virtual void Close();

    bool is_open() const { return m_hDevice != CStorageAccess::INVALID_HANDLE; }
    intptr_t handle() const { return m_hDevice; }
    CStorageAccess& access() const { return m_access; }

private:
    CStorageAccess& m_access;
    intptr_t m_hDevice = CStorageAccess::INVALID_HANDLE;
};
