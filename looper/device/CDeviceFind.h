// Search state over the computer's volumes. The base finds nothing.
// Thread: GUI thread. No ownership beyond its own texts.
#pragma once

#include <string>

class CDeviceFind
{
public:
    virtual ~CDeviceFind() = default;
    virtual bool FindNext() { return false; }
    virtual bool FindFirst(const std::string& vendor, const std::string& product)
    {
        (void)vendor;
        (void)product;
        return false;
    }
    // The volume found last, for example \\.\E: on Windows.
    const std::string& GetPath() const { return m_strPath; }

protected:
    std::string m_strPath;
};
