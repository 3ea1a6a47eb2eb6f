/*
 * Puts a simulated pedal behind the system calls by letting the real calls run on a temporary file
 * and then changing what they report. The file is recognised by its device and inode numbers, so a
 * descriptor is judged by what was really opened and not by its path. SG_IO requests are recorded
 * first, then answered here for INQUIRY or handed to the pedal.
 */
#include "CFakeScsiNode.h"

#include "device/LooperModels.h"

#include <cerrno>
#include <cstring>
#include <sys/sysmacros.h>

// The file must exist by now, because its identity is taken here once.
CFakeScsiNode::CFakeScsiNode(CVirtualMassStoragePedal& pedal, const std::string& nodePath,
                             bool rawIo)
    : m_pedal(pedal), m_bRawIo(rawIo), m_nDirectError(EPERM)
{
    m_hPedal = pedal.open(CVirtualMassStoragePedal::PEDAL_PATH,
                          STORAGE_ACCESS_READ | STORAGE_ACCESS_WRITE, 0);
    struct stat st = {};
    if (::stat(nodePath.c_str(), &st) == 0)
    {
        m_nDev = st.st_dev;
        m_nIno = st.st_ino;
    }
    SStorageDescriptor descriptor;
    pedal.query_descriptor(CVirtualMassStoragePedal::PEDAL_PATH, descriptor);
    m_strProduct = descriptor.product;
}

void CFakeScsiNode::set_inquiry(const std::string& vendor, const std::string& product)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_strVendor = vendor;
    m_strProduct = product;
}

bool CFakeScsiNode::is_node(const struct stat& real) const
{
    return real.st_dev == m_nDev && real.st_ino == m_nIno;
}

void CFakeScsiNode::dress(struct stat& st) const
{
    if (!is_node(st))
        return;
    // Swaps the file type and leaves the permission bits: 0100660 becomes 020660.
    st.st_mode = (st.st_mode & ~S_IFMT) | S_IFCHR;
    st.st_rdev = makedev(21, 0); // the first SCSI generic device
}

int CFakeScsiNode::stat_node(const std::string& path, struct stat& st)
{
    const int result = CScsiSystem::stat_node(path, st);
    if (result == 0)
        dress(st);
    return result;
}

int CFakeScsiNode::open_read_write(const std::string& path)
{
    // The swap affects the open alone; stat_node still describes the first path.
    return CScsiSystem::open_read_write(m_strSwapTo.empty() ? path : m_strSwapTo);
}

int CFakeScsiNode::stat_fd(int fd, struct stat& st)
{
    const int result = CScsiSystem::stat_fd(fd, st);
    if (result == 0)
        dress(st);
    return result;
}

int CFakeScsiNode::sg_io(int fd, sg_io_hdr_t& io)
{
    // Recorded before any check, so refused commands count too.
    std::vector<uint8_t> cdb(io.cmdp, io.cmdp + io.cmd_len);
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_vecCommands.push_back(cdb);
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !is_node(st))
        return -ENOTTY;
    io.info = SG_INFO_OK;
    io.status = 0;
    io.host_status = 0;
    io.resid = 0;
    if (cdb[0] == 0x12) // INQUIRY, which the kernel lets anyone send
    {
        if (io.dxfer_direction != SG_DXFER_FROM_DEV || io.dxfer_len < 36)
            return -EINVAL;
        uint8_t* answer = static_cast<uint8_t*>(io.dxferp);
        std::memset(answer, 0, io.dxfer_len);
        answer[4] = 31; // additional length: the 36-byte standard answer
        std::lock_guard<std::mutex> lock(m_mtx);
        // Capped at the field widths; a shorter text leaves zero bytes behind it.
        std::memcpy(answer + 8, m_strVendor.data(), std::min<size_t>(8, m_strVendor.size()));
        std::memcpy(answer + 16, m_strProduct.data(), std::min<size_t>(16, m_strProduct.size()));
        // Of 96 bytes asked, 60 are reported as not transferred.
        io.resid = int(io.dxfer_len) - 36;
        return 0;
    }
    if (!m_bRawIo)
        return -m_nDirectError;
    SCommandBlock block;
    if (cdb.size() != sizeof(block.bytes))
        return -EINVAL;
    std::memcpy(block.bytes, cdb.data(), cdb.size());
    if (!m_pedal.pass_through(m_hPedal, block, io.dxfer_direction == SG_DXFER_FROM_DEV,
                              static_cast<uint8_t*>(io.dxferp), io.dxfer_len))
    {
        // A rejection by the pedal is a SCSI status; the call itself still returns 0.
        io.info = SG_INFO_CHECK;
        io.status = 2; // CHECK CONDITION
    }
    return 0;
}

std::vector<std::vector<uint8_t>> CFakeScsiNode::commands() const
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_vecCommands;
}
