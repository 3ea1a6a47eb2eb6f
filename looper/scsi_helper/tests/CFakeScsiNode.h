// A pedal's SCSI node for tests, behind CScsiSystem. A temporary file stands for the node (its
// owner and permissions are the node's, checked by the real access and open calls); it is
// reported as a SCSI generic device, answers INQUIRY with the vendor and product it is given,
// and hands the vendor commands to a CVirtualMassStoragePedal. Other paths are the real ones.
// With rawIo false it is the view of a process without CAP_SYS_RAWIO: SG_IO of a vendor
// command fails with directError (EPERM, as the kernel answers).
// Thread: every call is guarded (the relay runs on its own thread). Owned by the test.
#pragma once

#include "scsi_helper/ScsiSystem.h"
#include "virtual/CVirtualMassStoragePedal.h"

#include <mutex>
#include <set>
#include <vector>

class CFakeScsiNode : public CScsiSystem
{
public:
    CFakeScsiNode(CVirtualMassStoragePedal& pedal, const std::string& nodePath, bool rawIo);

    void set_inquiry(const std::string& vendor, const std::string& product);
    void set_direct_error(int error) { m_nDirectError = error; }
    // The node's path leads elsewhere by the time it is opened (a link changed under it).
    void swap_on_open(const std::string& other) { m_strSwapTo = other; }

    int stat_node(const std::string& path, struct stat& st) override;
    int open_read_write(const std::string& path) override;
    int stat_fd(int fd, struct stat& st) override;
    int sg_io(int fd, sg_io_hdr_t& io) override;

    // Every command block that reached SG_IO, in order.
    std::vector<std::vector<uint8_t>> commands() const;

private:
    bool is_node(const struct stat& real) const;
    void dress(struct stat& st) const;

    CVirtualMassStoragePedal& m_pedal;
    intptr_t m_hPedal;
    bool m_bRawIo;
    int m_nDirectError;
    dev_t m_nDev = 0;
    ino_t m_nIno = 0;
    mutable std::mutex m_mtx;
    std::string m_strVendor = "MOXU    ";
    std::string m_strProduct;
    std::string m_strSwapTo;
    std::vector<std::vector<uint8_t>> m_vecCommands;
};
