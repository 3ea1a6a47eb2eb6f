#include "device/CDevice.h"

CDevice::~CDevice()
{
    // Close is virtual; call our own so a derived part already gone is not reached.
    CDevice::Close();
}

bool CDevice::Open(const std::string& path, uint32_t desiredAccess, uint32_t shareMode)
{
    CDevice::Close();
    m_hDevice = m_access.open(path, desiredAccess, shareMode);
    return is_open();
}

void CDevice::Close()
{
    if (!is_open())
        return;
    m_access.close(m_hDevice);
    m_hDevice = CStorageAccess::INVALID_HANDLE;
}
