// The firmware update of a connected pedal from one pack file: read the pack
// once and validate it, match its product id, place every block by its
// layout, check the whole pack (types, images, overlaps), erase all blocks'
// sectors in rising address order, then write and verify the blocks in
// falling order, the first sector of a system-flash block last (a write that
// breaks off leaves the boot sector erased, and the same update run again
// repairs the pedal).
//
// Nothing is erased before the whole pack has passed, and after the check
// the update works only from the pack and layouts held in memory: no file
// is read or written between the first erase and the last write.
//
// Ownership: borrows the connection and the pack reader for its lifetime;
// owns nothing. Thread: GUI thread; the flash commands and TUVO::PeekAndPump
// let other events run, so the caller holds a busy work state meanwhile.
// Failure: false after the message of the failing step has been shown
// (through TUVO::AfxMessageBox); the caller shows the final result with
// show_result, unless declined() says the user answered No to a question.
//
// Signatures: a pack from the update server must carry a signature by a
// trusted key (NAME.minisig beside it); a local pack is checked against
// PACK.minisig when there is one and otherwise counts as unsigned, which
// the unsigned policy decides. A bad signature is refused in every case,
// and all of it before the first erase. A download is kept in memory only.
//
// Every update is bound to one product: the pedal's model from its device
// record, or, when that record reads erased (after an interrupted update),
// the product the caller names (set_product) or the user picks from the
// model table. A signed pack must be signed for that product; an unsigned
// one must name it in its header unless Shift is held.
#pragma once

#include "device/CUSBConnect.h"
#include "firmware/CPackCheck.h"
#include "firmware/CPackSignature.h"

#include <QString>

#include <functional>
#include <utility>
#include <vector>

class CPackFile;
class QObject;

class CFirmwareUpdater
{
public:
    // (data block index, start address of the block's first sector)
    using SBlockOrder = std::pair<unsigned, unsigned>;

    // What happens to a local pack without a signature.
    enum EUnsignedPolicy
    {
        UNSIGNED_ASK,    // the user is asked (default No)
        UNSIGNED_ALLOW,  // installed without a question (the command line's --allow-unsigned)
        UNSIGNED_REFUSE, // refused with a message
    };

    // receiver gets the flash write's progress events (may be null).
    // The trusted keys are CPackSignature::trusted_keys() at construction.
    CFirmwareUpdater(CUSBConnect* connect, CPackFile* pack, QObject* receiver);

    // What happens to a signed pack older than the pedal's firmware.
    enum EDowngradePolicy
    {
        DOWNGRADE_ASK,    // the user is asked (default No)
        DOWNGRADE_REFUSE, // refused with a message (the command line without --allow-downgrade)
    };

    void set_trusted_keys(const std::vector<SMinisignPublicKey>& keys) { m_vecKeys = keys; }
    void set_unsigned_policy(EUnsignedPolicy policy) { m_eUnsigned = policy; }
    void set_downgrade_policy(EDowngradePolicy policy) { m_eDowngrade = policy; }
    // The product the pedal is said to be (the command line's --product);
    // 0: not said, and a pedal that does not know its model is asked about.
    // A pedal that knows its model must be this one.
    void set_product(unsigned id) { m_uProduct = id; }

    // Called with the progress bar value the update sets itself: 0..80
    // while erasing, 100 after each block's write.
    void set_progress_setter(std::function<void(int)> setter) { m_fnProgress = std::move(setter); }
    // Runs once the pack has passed every check and the user has agreed,
    // right before the first erase (a back-up of the songs). False stops the
    // update with the pedal unchanged; the step says why itself.
    void set_before_erase(std::function<bool()> step) { m_fnBeforeErase = std::move(step); }
    // (done, total) of the flash work of a whole update in bytes: every
    // block's erased sectors, then every image written. One steady measure
    // from the first erase to the last write, for the time left.
    void set_work_progress(std::function<void(quint64, quint64)> progress)
    {
        m_fnWork = std::move(progress);
    }

    // shift_held tells whether the user holds Shift, accepting an unsigned
    // pack for another product (never a signed one). It is asked at the
    // product check, after any download, so a Shift pressed while the pack
    // downloads counts.
    using ShiftReader = std::function<bool()>;
    // path, and path + ".minisig" when it exists, each read once.
    bool update_from_pack(const QString& path, const ShiftReader& shift_held);
    // A local pack whose file and signature file were read beforehand: what
    // was checked is what gets written.
    bool update_from_bytes(const QByteArray& pack, const SSignatureFile& signature,
                           const ShiftReader& shift_held);
    // Downloads url and url + ".minisig" into memory and updates from them.
    bool update_from_web(const QString& url, const ShiftReader& shift_held);
    // Why firmware from the update server without a signature is refused;
    // why: what the download of the signature said.
    static QString no_web_signature_text(const QString& why);
    // The same with the keyboard's state known beforehand.
    bool update_from_pack(const QString& path, bool shift_held)
    {
        return update_from_pack(path, ShiftReader([shift_held] { return shift_held; }));
    }
    bool update_from_web(const QString& url, bool shift_held)
    {
        return update_from_web(url, ShiftReader([shift_held] { return shift_held; }));
    }
    bool update_from_bytes(const QByteArray& pack, const SSignatureFile& signature, bool shift_held)
    {
        return update_from_bytes(pack, signature, ShiftReader([shift_held] { return shift_held; }));
    }

    bool order_blocks_by_address(std::vector<SBlockOrder>& out);
    bool erase_block_sectors(const CFlashConfig& layout, unsigned size);
    bool write_block(const CFlashConfig& layout, const unsigned char* image, unsigned size);
    // The same from a layout file (its load failure is shown).
    bool erase_block_sectors(const QString& layout_path, unsigned size);
    bool write_block(const QString& layout_path, const unsigned char* image, unsigned size);
    unsigned write_first_sector_last(EFlashType type, unsigned start, unsigned first_sector_size,
                                     const unsigned char* image, unsigned size);

    // Version word from a list entry such as fw_V1.0.5 or fw-v2.1.0_beta.
    static unsigned get_version_from_file_name(const QString& name);
    // "Successful!" or "Failed!".
    static void show_result(bool ok);

    // The last update ended at a No to one of its questions; nothing was
    // written and no final result is due.
    bool declined() const { return m_bDeclined; }
    // The last update stopped because the before-erase step failed.
    bool stopped_before_erase() const { return m_bStoppedBeforeErase; }
    // The signature of the last pack read.
    const SPackSignature& signature() const { return m_signature; }

private:
    // From the validated pack in m_pPack and its signature in m_signature.
    bool update_from_open_pack(bool web, const ShiftReader& shift_held);
    bool check_signature(bool web, const ShiftReader& shift_held);
    // The product this update is for; false when there is none (after a
    // message, or declined when the user cancelled the choice).
    bool bind_product(unsigned& product);
    bool confirm(bool web);
    // The blocks in erase order, each checked with its layout and image size.
    bool check_pack(const std::vector<SBlockOrder>& order, std::vector<CPackCheck::SBlock>& plan);
    bool run_passes(const std::vector<CPackCheck::SBlock>& plan);
    void set_progress(int value);
    void add_work(quint64 bytes);
    int write_and_verify(EFlashType type, unsigned start, const unsigned char* image,
                         unsigned size);

    CUSBConnect* m_pConnect;
    CPackFile* m_pPack;
    QObject* m_pReceiver;
    std::function<void(int)> m_fnProgress;
    std::function<bool()> m_fnBeforeErase;
    std::function<void(quint64, quint64)> m_fnWork;
    quint64 m_uWorkDone = 0;
    quint64 m_uWorkTotal = 0; // 0 outside run_passes: no work progress
    bool m_bStoppedBeforeErase = false;
    std::vector<SMinisignPublicKey> m_vecKeys;
    EUnsignedPolicy m_eUnsigned = UNSIGNED_ASK;
    EDowngradePolicy m_eDowngrade = DOWNGRADE_ASK;
    unsigned m_uProduct = 0;
    SPackSignature m_signature;
    bool m_bDeclined = false;
};
