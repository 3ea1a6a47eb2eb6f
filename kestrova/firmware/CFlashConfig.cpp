#include "firmware/CFlashConfig.h"

#include "firmware/PackFormat.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryFile>

bool CFlashConfig::load_flash_config(const QString& path)
{
    if (!QFile::exists(path))
        return false;
    QFile source(path);
    QByteArray text;
    if (source.open(QIODevice::ReadOnly))
    {
        if (source.size() > qint64(PackFormat::kMaxConfigLength))
        {
            m_strError = "FLASH layout file too large";
            m_vecSector.clear();
            m_nTotalSize = 0;
            return false;
        }
        text = source.read(source.size());
    }
    return load_flash_config_text(text);
}

bool CFlashConfig::load_flash_config_text(const QByteArray& text)
{
    m_vecSector.clear();
    m_nTotalSize = 0;
    if (text.size() > int(PackFormat::kMaxConfigLength))
    {
        m_strError = "FLASH layout file too large";
        return false;
    }
    // Qt's INI reader takes only a path. A private copy under a fresh name
    // also avoids QSettings' per-path cache, which trusts a file whose size
    // and time stamp look unchanged and would serve a stale layout.
    QTemporaryFile copy(QDir::tempPath() + "/kestrova_layout_XXXXXX.ini");
    if (!copy.open() || copy.write(text) != text.size() || !copy.flush())
    {
        m_strError = "FLASH layout cannot be read";
        return false;
    }
    return read_groups(copy.fileName());
}

bool CFlashConfig::read_groups(const QString& iniPath)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    bool haveType = false;
    uint32_t firstType = 0;
    uint32_t previousEnd = 0;

    for (int n = 1; n <= 99; ++n)
    {
        const QString group = QString::asprintf("FLASH %d", n);
        if (!ini.contains(group + "/TYPE"))
            return true;

        bool ok = false;
        uint32_t type = ini.value(group + "/TYPE").toString().trimmed().toUInt(&ok, 10);
        if (!ok)
            type = 0;
        if (haveType && type != firstType)
        {
            m_strError = "All FLASH should be same type!";
            return false;
        }
        haveType = true;
        firstType = type;

        const QString startText = ini.value(group + "/Start Address").toString();
        if (startText.isEmpty())
        {
            m_strError = "FLASH start address is empty";
            return false;
        }
        const uint32_t start = address_number(startText);
        if (previousEnd != 0 && start != previousEnd)
        {
            m_strError =
                QString::asprintf("%s address not follow the last flash", qPrintable(group));
            return false;
        }

        const QString endText = ini.value(group + "/End Address").toString();
        if (endText.isEmpty())
        {
            m_strError = "FLASH end address is empty";
            return false;
        }
        const uint32_t end = address_number(endText);
        previousEnd = end;
        const uint32_t sectorSize = address_number(ini.value(group + "/Sector Size").toString());

        // Without these checks the sector walk below would never reach the
        // end address, or the total would wrap around.
        if (sectorSize == 0)
        {
            m_strError = QString::asprintf("%s sector size is 0", qPrintable(group));
            return false;
        }
        if (end < start)
        {
            m_strError =
                QString::asprintf("%s end address is below start address", qPrintable(group));
            return false;
        }
        const uint64_t count = (uint64_t(end - start) + sectorSize - 1) / sectorSize;
        if (uint64_t(start) + count * sectorSize > 0x100000000ull)
        {
            m_strError = QString::asprintf("%s sectors pass the end of the address space",
                                           qPrintable(group));
            return false;
        }
        if (m_vecSector.size() + count >= kMaxSectors)
        {
            m_strError = QString::asprintf("%s has too many sectors", qPrintable(group));
            return false;
        }

        // The last sector may reach past the end address; the total does not.
        for (uint64_t a = start; a < end; a += sectorSize)
            m_vecSector.push_back(SFlashSector{type, uint32_t(a), sectorSize});
        m_nTotalSize += end - start;
    }
    return true;
}

unsigned CFlashConfig::envaluate_sector_count_to_save_data(unsigned size) const
{
    uint64_t sum = 0;
    unsigned count = 0;
    for (const SFlashSector& sector : m_vecSector)
    {
        sum += sector.size;
        ++count;
        if (sum >= size)
            break;
    }
    return count;
}

uint32_t CFlashConfig::address_number(const QString& text)
{
    QString value = text;
    const int comment = value.indexOf(';');
    if (comment >= 0)
        value.truncate(comment);
    value = value.trimmed();
    bool ok = false;
    const uint32_t number =
        value.startsWith("0x", Qt::CaseInsensitive) ? value.toUInt(&ok, 16) : value.toUInt(&ok, 10);
    return ok ? number : 0;
}
