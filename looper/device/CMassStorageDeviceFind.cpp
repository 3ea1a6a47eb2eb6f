/*
 * Searches a drive list taken once by FindFirst and stops at a USB drive whose texts contain the
 * wanted ones. The position is kept, so FindNext resumes behind the last match; before FindFirst
 * the list is empty and it gives false. identify_pedal runs one new search per model.
 */
#include "device/CMassStorageDeviceFind.h"

#include "device/LooperModels.h"

#include <algorithm>
#include <cctype>

namespace
{
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
} // namespace

bool CMassStorageDeviceFind::FindFirst(const std::string& vendor, const std::string& product)
{
    m_strVendor = lower(vendor);
    m_strProduct = lower(product);
    m_vecDrives = m_access.drive_paths();
    m_nNext = 0;
    m_strPath.clear();
    return FindNext();
}

bool CMassStorageDeviceFind::FindNext()
{
    while (m_nNext < m_vecDrives.size())
    {
        const std::string& path = m_vecDrives[m_nNext++];
        SStorageDescriptor descriptor;
        if (!m_access.query_descriptor(path, descriptor) || !descriptor.usb)
            continue;
        // A drive without a vendor text is compared as "(null)".
        const std::string vendor = descriptor.vendor.empty() ? "(null)" : lower(descriptor.vendor);
        if (vendor.find(m_strVendor) == std::string::npos)
            continue;
        const std::string product =
            descriptor.product.empty() ? "(null)" : lower(descriptor.product);
        if (product.find(m_strProduct) == std::string::npos)
            continue;
        m_strPath = path;
        return true;
    }
    // m_strPath still holds an earlier match, so callers go by the result.
    return false;
}

bool identify_pedal(CStorageAccess& access, std::string& path, uint8_t& model)
{
    // Model order wins over drive order: with model 1 on the first drive and model 0 on the
    // second, model 0 is chosen.
    for (uint8_t index = 0; index < LOOPER_MODEL_COUNT; ++index)
    {
        CMassStorageDeviceFind find(access);
        if (find.FindFirst(LOOPER_VENDOR, looper_model(index).product))
        {
            path = find.GetPath();
            model = index;
            return true;
        }
    }
    return false;
}
