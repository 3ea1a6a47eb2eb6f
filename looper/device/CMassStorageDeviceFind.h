// Finds a USB volume whose vendor and product identification contain the wanted texts
// (compared lower-cased). Containment, not equality: the blank-padded 16-character product
// texts keep "KORVAN          " from matching "KORVAN_DOUBLE   ".
// Does not own the CStorageAccess. Thread: GUI thread. Failure: false when the list ends.
#pragma once

#include "device/CDeviceFind.h"
#include "device/CStorageAccess.h"

#include <vector>

class CMassStorageDeviceFind : public CDeviceFind
{
public:
    explicit CMassStorageDeviceFind(CStorageAccess& access) : m_access(access) {}

    bool FindFirst(const std::string& vendor, const std::string& product) override;
    bool FindNext() override;

private:
    CStorageAccess& m_access;
    std::string m_strVendor;  // lower-cased
    std::string m_strProduct; // lower-cased
    std::vector<std::string> m_vecDrives;
    size_t m_nNext = 0; // the next volume to look at, like a drive letter
};

// Looks for models 0, 1, 2 in order; on success sets path and model.
bool identify_pedal(CStorageAccess& access, std::string& path, uint8_t& model);
