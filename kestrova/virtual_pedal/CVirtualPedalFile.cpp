// Saving and loading the pedal's whole flash and config. The file is outside
// input: every count and size is checked before it sizes anything, and the
// pedal changes only after the whole file has been read.
//
// Layout (little-endian): "KVPF", version 1, model id, firmware version, aux
// word, flags (bit 0 app mode, bit 1 update mode requested), port name
// (length + bytes), NAND block size, page size, block count, read and write
// limits, system sector list (count + start/size pairs), then the flash
// contents (CVirtualFlash::save) and "END!".
#include "virtual_pedal/CVirtualPedal.h"

#include "virtual_pedal/LeStream.h"

#include <QFile>
#include <QSaveFile>

#include <fstream>
#include <streambuf>

namespace
{
const char MAGIC[4] = {'K', 'V', 'P', 'F'};
const char TRAILER[4] = {'E', 'N', 'D', '!'};
constexpr uint32_t FILE_VERSION = 1;

// An output stream buffer writing straight into a Qt device, so the file
// format's std::ostream writer can fill a QSaveFile.
class CDeviceStreamBuf : public std::streambuf
{
public:
    explicit CDeviceStreamBuf(QIODevice& device) : m_device(device) {}

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        return m_device.write(s, n) == n ? n : 0;
    }
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return m_device.write(&ch, 1) == 1 ? c : traits_type::eof();
    }

private:
    QIODevice& m_device;
};
} // namespace

// Written under a unique name beside the file and moved over it when whole,
// so a save that stops half way leaves the old file, and two savers never
// share a temporary file.
bool CVirtualPedal::save_flash(const std::string& path) const
{
    QSaveFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    CDeviceStreamBuf buffer(file);
    std::ostream out(&buffer);
    {
        std::lock_guard<std::mutex> lock(m_flashMutex);
        out.write(MAGIC, 4);
        le::put32(out, FILE_VERSION);
        le::put32(out, m_config.model_id);
        le::put32(out, m_config.firmware_version);
        le::put32(out, m_config.aux_word);
        le::put32(out, (m_config.app_mode ? 1u : 0u) | (m_updateRequested ? 2u : 0u));
        le::put32(out, static_cast<uint32_t>(m_config.port_name.size()));
        out.write(m_config.port_name.data(),
                  static_cast<std::streamsize>(m_config.port_name.size()));
        le::put32(out, m_config.nand_block_size);
        le::put32(out, m_config.nand_page_size);
        le::put32(out, m_config.nand_blocks);
        le::put32(out, m_config.max_read);
        le::put32(out, m_config.max_write);
        std::vector<std::pair<unsigned, unsigned>> sectors = m_flash.sectors();
        le::put32(out, static_cast<uint32_t>(sectors.size()));
        for (const auto& s : sectors)
        {
            le::put32(out, s.first);
            le::put32(out, s.second);
        }
        m_flash.save(out);
        out.write(TRAILER, 4);
    }
    out.flush();
    if (!out)
    {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool CVirtualPedal::load_flash(const std::string& path)
{
    auto fail = [this](const std::string& why)
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_lastError = why;
        return false;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail("cannot open " + path);

    char magic[4];
    uint32_t version = 0, flags = 0, nameLength = 0, sectorCount = 0;
    SVirtualPedalConfig config;
    if (!in.read(magic, 4) || std::string(magic, 4) != std::string(MAGIC, 4) ||
        !le::get32(in, version) || version != FILE_VERSION)
        return fail("not a virtual pedal flash file");
    if (!le::get32(in, config.model_id) || !le::get32(in, config.firmware_version) ||
        !le::get32(in, config.aux_word) || !le::get32(in, flags) || !le::get32(in, nameLength) ||
        nameLength == 0 || nameLength > 1024)
        return fail("bad header");
    config.port_name.resize(nameLength);
    if (!in.read(&config.port_name[0], nameLength) || !le::get32(in, config.nand_block_size) ||
        !le::get32(in, config.nand_page_size) || !le::get32(in, config.nand_blocks) ||
        !le::get32(in, config.max_read) || !le::get32(in, config.max_write) ||
        !le::get32(in, sectorCount) || sectorCount > 65536)
        return fail("bad header");
    config.app_mode = (flags & 1) != 0;
    for (uint32_t i = 0; i < sectorCount; ++i)
    {
        uint32_t start = 0, size = 0;
        if (!le::get32(in, start) || !le::get32(in, size))
            return fail("file ends inside the sector list");
        config.system_sectors.emplace_back(start, size);
    }
    std::string error = config.validate();
    if (!error.empty())
        return fail("bad config: " + error);

    CVirtualFlash flash(config);
    if (!flash.load(in, error))
        return fail(error);
    char trailer[4];
    if (!in.read(trailer, 4) || std::string(trailer, 4) != std::string(TRAILER, 4) ||
        in.peek() != std::char_traits<char>::eof())
        return fail("file does not end where the flash ends");

    {
        std::lock_guard<std::mutex> lock(m_flashMutex);
        m_config = config;
        m_flash = std::move(flash);
    }
    m_updateRequested = (flags & 2) != 0;
    return true;
}
