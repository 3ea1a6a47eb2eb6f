/*
 * Installs a firmware pack on the connected pedal. The entry points for a web address, a file and
 * bytes in memory load the pack into m_pPack and record the verdict on its signature in
 * m_signature, then meet in update_from_open_pack(). There the signature and product, the layout
 * and content of the blocks and the user's consent are settled before run_passes() erases and
 * writes. After a false result, m_bDeclined and m_bStoppedBeforeErase tell a user's "no" or a stop
 * by the caller's hook from a fault. Progress goes out both as percentages per step and as bytes
 * of work over the whole run.
 */
#include "firmware/CFirmwareUpdater.h"

#include "device/ModelInfo.h"
#include "firmware/CFlashConfig.h"
#include "firmware/CMyHttp.h"
#include "firmware/CPackCheck.h"
#include "firmware/CPackFile.h"
#include "util/CEventBase.h"
#include "util/CPrompt.h"
#include "util/TUVO.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>

namespace
{
// A pedal reporting this model makes bind_product() fall back on the preset product or ask the
// user.
constexpr unsigned kUnknownModel = 0xFFFFFFFF;
// As the largest unsigned value it would make any other version look older, so confirm() tests for
// it before comparing versions.
constexpr unsigned kUnknownVersion = 0xFFFFFFFF;

// A step whose failure was already shown leaves the text empty: one box per fault.
void show_error(const QString& error)
{
    if (!error.isEmpty())
        TUVO::AfxMessageBox(error);
}

// QT_TRANSLATE_NOOP only marks these texts for extraction; the lookup happens where translate() is
// called. The context given there has to be "CFirmwareUpdater" as well, or the translation is not
// found.
const char* const kUnsignedQuestion = QT_TRANSLATE_NOOP(
    "CFirmwareUpdater", "This firmware pack is not signed. Install it only if you "
                        "trust where it came from. Install anyway?");
const char* const kOlderQuestion =
    QT_TRANSLATE_NOOP("CFirmwareUpdater",
                      "This is an older firmware (%1) than the pedal has (%2). Install it anyway?");
const char* const kSameVersionQuestion = QT_TRANSLATE_NOOP(
    "CFirmwareUpdater",
    "The selected firmware version less or equal to the connected device, still update ?");
const char* const kUnsignedRefused = QT_TRANSLATE_NOOP(
    "CFirmwareUpdater", "This firmware pack is not signed, so it is not installed.");
const char* const kBadSignature =
    QT_TRANSLATE_NOOP("CFirmwareUpdater", "The firmware pack's signature is not valid: %1. "
                                          "The pack is not installed.");
const char* const kNoWebSignature = QT_TRANSLATE_NOOP(
    "CFirmwareUpdater",
    "The update server has no signature for this firmware pack (%1). Firmware from the update "
    "server is installed only when it is signed, so it is not installed.");
const char* const kSignedForOther = QT_TRANSLATE_NOOP(
    "CFirmwareUpdater", "This firmware is signed for product %1, not for the connected "
                        "pedal (%2). It is not installed.");
const char* const kOlderRefused =
    QT_TRANSLATE_NOOP("CFirmwareUpdater", "This is an older firmware (%1) than the pedal has "
                                          "(%2), so it is not installed.");
const char* const kWhichPedal = QT_TRANSLATE_NOOP(
    "CFirmwareUpdater", "The pedal does not say which model it is (as after an interrupted "
                        "update). Which pedal is it? Only firmware for that pedal is installed.");
const char* const kNotThatPedal = QT_TRANSLATE_NOOP(
    "CFirmwareUpdater", "The pedal says it is product %1, not product %2. The firmware is "
                        "not installed.");

// Takes the progress events of one flash write: passes them on to the
// update's receiver and turns them into work done.
class CWriteRelay : public QObject
{
public:
    CWriteRelay(QObject* receiver, std::function<void(quint64)> written, unsigned length)
        : m_pReceiver(receiver), m_fnWritten(std::move(written)), m_uLength(length)
    {
    }
    // Progress events still queued for this object are handled now; QObject's destructor would
    // discard them and the last bytes would go uncounted. It has to run here, while event() still
    // resolves to this class, and in the thread the relay lives in.
    ~CWriteRelay() override { QCoreApplication::sendPostedEvents(this); }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != static_cast<QEvent::Type>(EVENT_TYPE_PROGRESS))
            return QObject::event(e);
        const auto* step = static_cast<const CEventBase*>(e);
        // A total of 0 would divide by zero, so such an event is passed on but not counted as
        // work.
        if (step->param2 != 0)
        {
            // Scales the step to bytes, capped at the full length: step 3 of 4 in a write of 1000
            // bytes gives 750. The product is formed in 64 bits, so a large length does not
            // overflow.
            const quint64 now =
                quint64(m_uLength) * qMin(step->param1, step->param2) / step->param2;
            // Only the increase is reported: after 500, a value of 750 adds 250. A repeated or
            // smaller step adds nothing, so one write cannot report more than its length.
            if (now > m_uDone)
                m_fnWritten(now - m_uDone);
            m_uDone = qMax(m_uDone, now);
        }
        // Forwarded as a new event because Qt deletes a posted event once it has been delivered,
        // so this one cannot be queued again.
        if (m_pReceiver != nullptr)
            QCoreApplication::postEvent(m_pReceiver,
                                        new CEventBase(e->type(), step->param1, step->param2));
        return true;
    }

private:
    QObject* m_pReceiver;
    std::function<void(quint64)> m_fnWritten;
    quint64 m_uLength;
    quint64 m_uDone = 0;
};
} // namespace

CFirmwareUpdater::CFirmwareUpdater(CUSBConnect* connect, CPackFile* pack, QObject* receiver)
    : m_pConnect(connect), m_pPack(pack), m_pReceiver(receiver),
      m_vecKeys(CPackSignature::trusted_keys())
{
}

void CFirmwareUpdater::set_progress(int value)
{
    if (m_fnProgress)
        m_fnProgress(value);
}

bool CFirmwareUpdater::update_from_web(const QString& url, const ShiftReader& shift_held)
{
    // Cleared at the start of each run, so that a result read afterwards does not stem from an
    // earlier pack.
    m_bDeclined = false;
    m_bStoppedBeforeErase = false;
    m_signature = SPackSignature();
    CMyHttp* http = CMyHttp::get_instance();
    QByteArray body;
    // A download the user cancelled is no fault: the caller says so.
    if (!http->get(url, body))
    {
        if (!http->cancelled())
            TUVO::AfxMessageBox(
                QCoreApplication::translate("CFirmwareUpdater", "Download firmware failed !"));
        return false;
    }
    QByteArray signature;
    {
        // A signature is a few lines: cut off far below a pack's ceiling.
        if (!http->get(url + CPackSignature::kSuffix, signature,
                       qint64(MinisignFormat::kMaxSignatureFileBytes)))
        {
            if (!http->cancelled())
                TUVO::AfxMessageBox(no_web_signature_text(http->last_error()));
            return false;
        }
    }
    // Checked and flashed from memory: nothing is written to disk, so a
    // program folder the user cannot write to does not matter.
    if (!m_pPack->open_bytes(body))
    {
        TUVO::AfxMessageBox(m_pPack->m_strError);
        return false;
    }
    // The check covers the bytes m_pPack holds, the same pack whose blocks are flashed later.
    m_signature = CPackSignature::check(m_pPack->bytes(), m_pPack->get_file_product_ID(), signature,
                                        m_vecKeys);
    return update_from_open_pack(true, shift_held);
}

QString CFirmwareUpdater::no_web_signature_text(const QString& why)
{
    return QCoreApplication::translate("CFirmwareUpdater", kNoWebSignature).arg(why);
}

bool CFirmwareUpdater::update_from_pack(const QString& path, const ShiftReader& shift_held)
{
    QByteArray bytes;
    QString error;
    if (!CPackFile::read_file(path, bytes, error))
    {
        // update_from_bytes() does this reset itself, but it is not reached when the file cannot
        // be read.
        m_bDeclined = false;
        m_bStoppedBeforeErase = false;
        m_signature = SPackSignature();
        TUVO::AfxMessageBox(error);
        return false;
    }
    return update_from_bytes(bytes, CPackSignature::read_beside(path), shift_held);
}

bool CFirmwareUpdater::update_from_bytes(const QByteArray& pack, const SSignatureFile& signature,
                                         const ShiftReader& shift_held)
{
    m_bDeclined = false;
    m_bStoppedBeforeErase = false;
    m_signature = SPackSignature();
    if (!m_pPack->open_bytes(pack))
    {
        TUVO::AfxMessageBox(m_pPack->m_strError);
        return false;
    }
    m_signature = CPackSignature::check_file(m_pPack->bytes(), m_pPack->get_file_product_ID(),
                                             signature, m_vecKeys);
    // Passing false for web lets an unsigned pack continue unless m_eUnsigned refuses it, and
    // leaves out the question about an equal version.
    return update_from_open_pack(false, shift_held);
}

// Settles which product the pack has to match, in this order: the model the pedal reports, the
// product preset in m_uProduct (0 for none), the user's choice. False means a message was shown or
// m_bDeclined was set.
bool CFirmwareUpdater::bind_product(unsigned& product)
{
    const unsigned model = m_pConnect->m_sDeviceInfo.model_id;
    if (model != kUnknownModel)
    {
        // A preset product does not overrule the pedal: with 10002 preset and a pedal reporting
        // 10003, the update is refused.
        if (m_uProduct != 0 && m_uProduct != model)
        {
            TUVO::AfxMessageBox(QCoreApplication::translate("CFirmwareUpdater", kNotThatPedal)
                                    .arg(model)
                                    .arg(m_uProduct));
            return false;
        }
        product = model;
        return true;
    }
    if (m_uProduct != 0)
    {
        product = m_uProduct;
        return true;
    }
    // An erased device record says nothing, and taking any pack would let
    // one for another pedal in: the user says which pedal this is.
    int count = 0;
    const SModelInfo* table = model_table(&count);
    QStringList items;
    std::vector<unsigned> ids;
    for (int i = 0; i < count; ++i)
    {
        // Skipped entries go into neither list, so items and ids stay in step. The answer is thus
        // an index into ids, not into the table: if entry 0 is skipped, choice 0 means table entry
        // 1.
        if (table[i].id == MODEL_ID_UNKNOWN)
            continue;
        items << QString("%1 (%2)").arg(QString::fromLatin1(table[i].name)).arg(table[i].id);
        ids.push_back(table[i].id);
    }
    const int at = CPrompt::instance()->choice(
        nullptr, QCoreApplication::translate("CFirmwareUpdater", "Update"),
        QCoreApplication::translate("CFirmwareUpdater", kWhichPedal), items);
    // No choice, or an index outside the list, counts as the user declining; no error box is
    // shown.
    if (at < 0 || at >= int(ids.size()))
    {
        m_bDeclined = true;
        return false;
    }
    product = ids[size_t(at)];
    return true;
}

bool CFirmwareUpdater::check_signature(bool web, const ShiftReader& shift_held)
{
    // The refusals that depend on the signature alone come before bind_product(), so the user is
    // not asked to name a pedal for a pack that would be turned down anyway.
    if (m_signature.state == SPackSignature::SIG_BAD)
    {
        TUVO::AfxMessageBox(
            QCoreApplication::translate("CFirmwareUpdater", kBadSignature).arg(m_signature.error));
        return false;
    }
    if (m_signature.state == SPackSignature::SIG_NONE && (web || m_eUnsigned == UNSIGNED_REFUSE))
    {
        TUVO::AfxMessageBox(QCoreApplication::translate("CFirmwareUpdater", kUnsignedRefused));
        return false;
    }
    unsigned product = 0;
    if (!bind_product(product))
        return false;
    if (m_signature.state == SPackSignature::SIG_GOOD)
    {
        // The signed product is the release manager's word: Shift does not
        // overrule it.
        if (m_signature.product != product)
        {
            TUVO::AfxMessageBox(QCoreApplication::translate("CFirmwareUpdater", kSignedForOther)
                                    .arg(m_signature.product)
                                    .arg(product));
            return false;
        }
        return true;
    }
    // Reached for unsigned packs only. Here the product number in the pack itself is all there is
    // to compare, and holding Shift overrides a mismatch. The key is read only when the numbers
    // differ.
    if (product != m_pPack->get_file_product_ID() && !shift_held())
    {
        TUVO::AfxMessageBox(QCoreApplication::translate(
            "CFirmwareUpdater", "File not match the connected device,please confirm"));
        return false;
    }
    return true;
}

// Asks at most one question. check_signature() has already stopped bad signatures, so a state
// other than SIG_NONE means a signed version is there to compare with the pedal's.
bool CFirmwareUpdater::confirm(bool web)
{
    CPrompt* prompt = CPrompt::instance();
    bool yes = true;
    if (m_signature.state == SPackSignature::SIG_NONE)
    {
        // With any other setting an unsigned pack passes without a question; UNSIGNED_REFUSE was
        // already dealt with in check_signature().
        if (m_eUnsigned == UNSIGNED_ASK)
            yes =
                prompt->question(QCoreApplication::translate("CFirmwareUpdater", "Update"),
                                 QCoreApplication::translate("CFirmwareUpdater", kUnsignedQuestion),
                                 nullptr, CPrompt::ICON_WARNING, false);
    }
    else
    {
        const unsigned device = m_pConnect->m_sDeviceInfo.firmware_version;
        if (device != kUnknownVersion && m_signature.version < device &&
            m_eDowngrade == DOWNGRADE_REFUSE)
        {
            TUVO::AfxMessageBox(QCoreApplication::translate("CFirmwareUpdater", kOlderRefused)
                                    .arg(TUVO::convert_version_to_str(m_signature.version),
                                         TUVO::convert_version_to_str(device)));
            // m_bDeclined stays false: the refusal comes from the setting, not from the user.
            return false;
        }
        if (device != kUnknownVersion && m_signature.version < device)
            yes = prompt->question(QCoreApplication::translate("CFirmwareUpdater", "Update"),
                                   QCoreApplication::translate("CFirmwareUpdater", kOlderQuestion)
                                       .arg(TUVO::convert_version_to_str(m_signature.version),
                                            TUVO::convert_version_to_str(device)),
                                   nullptr, CPrompt::ICON_QUESTION, false);
        else if (web && m_signature.version == device)
            yes = prompt->question(
                QCoreApplication::translate("CFirmwareUpdater", "Update"),
                QCoreApplication::translate("CFirmwareUpdater", kSameVersionQuestion), nullptr,
                CPrompt::ICON_QUESTION, false);
    }
    // Lets the caller tell a "no" from a failure, as both return false.
    m_bDeclined = !yes;
    return yes;
}

bool CFirmwareUpdater::update_from_open_pack(bool web, const ShiftReader& shift_held)
{
    if (!check_signature(web, shift_held))
        return false;

    std::vector<SBlockOrder> order;
    if (!order_blocks_by_address(order))
        return false;
    // Sorts by the address of each block's first sector. The later stages depend on this order:
    // the erase pass runs through it forwards and the write pass backwards. Blocks with equal
    // addresses keep their order in the pack.
    std::stable_sort(order.begin(), order.end(),
                     [](const SBlockOrder& a, const SBlockOrder& b)
                     { return a.second < b.second; });

    // Nothing is erased until every block is known to be placeable, whole and
    // apart from the others: a fault found halfway would leave the pedal
    // without firmware.
    std::vector<CPackCheck::SBlock> plan;
    if (!check_pack(order, plan))
        return false;
    // Asked only about a pack that is known to be whole and placeable.
    if (!confirm(web))
        return false;
    // The caller's last chance to stop, placed after all checks and questions and before the first
    // erase, so a stop here leaves the pedal's flash as it was. Without a hook the update simply
    // goes on.
    if (m_fnBeforeErase && !m_fnBeforeErase())
    {
        m_bStoppedBeforeErase = true;
        return false;
    }
    return run_passes(plan);
}

bool CFirmwareUpdater::order_blocks_by_address(std::vector<SBlockOrder>& out)
{
    out.clear();
    for (unsigned i = 0; i < m_pPack->data_number(); ++i)
    {
        const CPackCheck::SBlock block = CPackCheck::check_layout(*m_pPack, i);
        if (block.result != CPackCheck::CHECK_OK)
        {
            show_error(block.error);
            return false;
        }
        // front() needs at least one sector, so this may run only for a layout that check_layout()
        // has accepted.
        out.emplace_back(i, block.layout.m_vecSector.front().start_address);
    }
    return true;
}

// Fills plan with the checked blocks in the order given, each with its layout and image size, so
// that run_passes() need not load a layout again. After a false result plan may be partly filled
// and must not be used.
bool CFirmwareUpdater::check_pack(const std::vector<SBlockOrder>& order,
                                  std::vector<CPackCheck::SBlock>& plan)
{
    plan.clear();
    for (const SBlockOrder& entry : order)
    {
        CPackCheck::SBlock block = CPackCheck::check_block(*m_pPack, entry.first);
        if (block.result != CPackCheck::CHECK_OK)
        {
            // A failed restoration has no message of its own; the final result says it.
            if (block.result != CPackCheck::CHECK_RESTORE)
                show_error(block.error);
            return false;
        }
        plan.push_back(std::move(block));
    }
    // Overlaps can be judged only once all blocks are in the plan, since each has to be compared
    // with the others.
    const CPackCheck::SBlock overlap = CPackCheck::check_overlaps(plan);
    if (overlap.result != CPackCheck::CHECK_OK)
    {
        show_error(overlap.error);
        return false;
    }
    return true;
}

// Erases every block before writing any, then writes from the highest address down. The block at
// the lowest address goes in last, so an update that breaks off in an earlier block leaves that
// one erased instead of next to incomplete firmware.
bool CFirmwareUpdater::run_passes(const std::vector<CPackCheck::SBlock>& plan)
{
    m_uWorkDone = 0;
    m_uWorkTotal = 0;
    for (const CPackCheck::SBlock& block : plan)
    {
        const unsigned count = block.layout.envaluate_sector_count_to_save_data(block.image_size);
        quint64 erased = 0;
        // Mirrors the loop in erase_block_sectors(), so that the total matches the work reported
        // later. For 64 KB sectors and a 100 KB image it counts two sectors, 128 KB, and the 100
        // KB to write add up to 228 KB.
        for (unsigned j = 0;
             j < count && j < block.layout.m_vecSector.size() && erased < block.image_size; ++j)
            erased += block.layout.m_vecSector[j].size;
        m_uWorkTotal += erased + block.image_size;
    }
    // Wrapped in a lambda so that each early return still passes the reset of m_uWorkTotal below.
    const bool ok = [&]()
    {
        for (const CPackCheck::SBlock& block : plan)
        {
            if (!erase_block_sectors(block.layout, block.image_size))
                return false;
        }
        for (auto it = plan.rbegin(); it != plan.rend(); ++it)
        {
            // Restored again from the pack's bytes in memory, which were
            // restored whole during the check.
            unsigned size = 0;
            const unsigned char* image = m_pPack->get_file_data(it->index, size);
            // The sectors were erased for the size in the plan, so an image of another size must
            // not be written.
            if (!image || size != it->image_size || !write_block(it->layout, image, size))
                return false;
        }
        return true;
    }();
    // A total of 0 turns add_work() off, so erasing or writing a block outside a run reports no
    // work.
    m_uWorkTotal = 0;
    return ok;
}

void CFirmwareUpdater::add_work(quint64 bytes)
{
    if (m_uWorkTotal == 0 || !m_fnWork)
        return;
    // Capped at the total, so the receiver does not see more than all of the work done.
    m_uWorkDone = qMin(m_uWorkTotal, m_uWorkDone + bytes);
    m_fnWork(m_uWorkDone, m_uWorkTotal);
}

int CFirmwareUpdater::write_and_verify(EFlashType type, unsigned start, const unsigned char* image,
                                       unsigned size)
{
    // The relay lives only for this one call and gets the length of this piece, not of the whole
    // image. Its destructor delivers the remaining events before the function returns, so the work
    // count is up to date when the next piece starts.
    CWriteRelay relay(
        m_pReceiver, [this](quint64 bytes) { add_work(bytes); }, size);
    return m_pConnect->flash_write_and_verify(type, start, image, size, &relay);
}

// Variant for a layout still in its file: loads it, then erases as for a block of the plan. A
// layout that cannot be loaded is reported here and nothing is erased.
bool CFirmwareUpdater::erase_block_sectors(const QString& layout_path, unsigned size)
{
    CFlashConfig layout;
    if (!layout.load_flash_config(layout_path))
    {
        TUVO::AfxMessageBox(layout.m_strError);
        return false;
    }
    return erase_block_sectors(layout, size);
}

bool CFirmwareUpdater::write_block(const QString& layout_path, const unsigned char* image,
                                   unsigned size)
{
    CFlashConfig layout;
    if (!layout.load_flash_config(layout_path))
    {
        TUVO::AfxMessageBox(layout.m_strError);
        return false;
    }
    return write_block(layout, image, size);
}

// Erases from the first sector onwards until the erased bytes cover size. A failure leaves the
// sectors before it erased; nothing is rolled back.
bool CFirmwareUpdater::erase_block_sectors(const CFlashConfig& layout, unsigned size)
{
    if (size > layout.m_nTotalSize)
    {
        TUVO::AfxMessageBox(QCoreApplication::translate("CFirmwareUpdater", "Space not enough !"));
        return false;
    }
    const unsigned count = layout.envaluate_sector_count_to_save_data(size);
    uint64_t erased = 0;
    for (unsigned j = 0; j < count; ++j)
    {
        const SFlashSector& sector = layout.m_vecSector[j];
        // The type is a plain number from the layout, so its range is tested before the cast; a
        // value above FLASH_TYPE_NAND fails without a command to the pedal.
        if (sector.type > FLASH_TYPE_NAND ||
            !m_pConnect->flash_erase(EFlashType(sector.type), sector.start_address))
        {
            // The address is shown with eight hex digits: 0x8000 appears as 0x00008000.
            TUVO::AfxMessageBox(
                QCoreApplication::translate("CFirmwareUpdater", "Erase sector failed,address=0x%1")
                    .arg(QString::number(sector.start_address, 16)
                             .rightJustified(8, QLatin1Char('0'))
                             .toUpper()));
            return false;
        }
        erased += sector.size;
        add_work(sector.size);
        // Erasing takes the first 80 percent: with four sectors the bar goes 20, 40, 60, 80, and
        // write_block() sets 100. The bar starts again for each block, unlike the byte count from
        // add_work().
        set_progress(int(80 * (j + 1) / count));
        TUVO::PeekAndPump();
        // The count is an estimate; once the image is covered, further sectors are left alone.
        if (erased >= size)
            break;
    }
    return true;
}

bool CFirmwareUpdater::write_block(const CFlashConfig& layout, const unsigned char* image,
                                   unsigned size)
{
    // The test for an empty list protects the front() call below, which a size of 0 would
    // otherwise reach.
    if (size > layout.m_nTotalSize || layout.m_vecSector.empty())
    {
        TUVO::AfxMessageBox(QCoreApplication::translate("CFirmwareUpdater", "Space not enough !"));
        return false;
    }
    const SFlashSector& first = layout.m_vecSector.front();
    if (first.type > FLASH_TYPE_NAND)
    {
        TUVO::AfxMessageBox(QCoreApplication::translate("CFirmwareUpdater", "Write data failed !"));
        return false;
    }
    const unsigned r = write_first_sector_last(EFlashType(first.type), first.start_address,
                                               first.size, image, size);
    // 1 is the only success. The results 0, 3 and 4 each get their own message and move the bar to
    // 100, so that it does not stay half full after a failure.
    switch (r)
    {
    case 1:
        set_progress(100);
        return true;
    case 0:
        set_progress(100);
        TUVO::AfxMessageBox(QCoreApplication::translate("CFirmwareUpdater", "Write data failed !"));
        return false;
    case 3:
        set_progress(100);
        TUVO::AfxMessageBox(QCoreApplication::translate("CFirmwareUpdater", "Verify data failed"));
        return false;
    case 4:
        set_progress(100);
        TUVO::AfxMessageBox(
            QCoreApplication::translate("CFirmwareUpdater", "Write data timeout !"));
        return false;
    // Other results, among them negative ones turned into large unsigned values, fail without a
    // message of their own and leave the bar where it was.
    default:
        return false;
    }
}

// Writes everything behind the first sector first and the first sector at the end. If the longer
// part fails, the start of the block is still erased, so a partial image does not have a valid
// beginning. NAND, and images that fit into one sector, are written in a single run.
unsigned CFirmwareUpdater::write_first_sector_last(EFlashType type, unsigned start,
                                                   unsigned first_sector_size,
                                                   const unsigned char* image, unsigned size)
{
    if (type != FLASH_TYPE_NAND && size > first_sector_size)
    {
        // With start 0x1000, a first sector of 0x400 and 0x600 bytes, this writes 0x200 bytes to
        // 0x1400; the call below then writes 0x400 bytes to 0x1000.
        const int r = write_and_verify(type, start + first_sector_size, image + first_sector_size,
                                       size - first_sector_size);
        // Returns before the first sector is touched and hands the code on, so write_block() can
        // name the cause.
        if (r != 1)
            return unsigned(r);
        return unsigned(write_and_verify(type, start, image, first_sector_size));
    }
    return unsigned(write_and_verify(type, start, image, size));
}

unsigned CFirmwareUpdater::get_version_from_file_name(const QString& name)
{
    // Lower case lets "_V" and "_v" match alike. "Pedal_V1.2_beta.bin" is cut to "1.2_beta.bin"
    // after the marker and then to "1.2" at the next separator.
    const QString lower = name.toLower();
    QString text = lower;
    int at = lower.indexOf("_v");
    // "-v" counts only when there is no "_v" anywhere in the name. With neither, the name is read
    // from its start, so "1.2-x" also gives "1.2".
    if (at < 0)
        at = lower.indexOf("-v");
    if (at >= 0)
        text = lower.mid(at + 2);
    const int cut = text.indexOf(QRegularExpression("[-_]"));
    if (cut >= 0)
        text.truncate(cut);
    // Without a separator after the version the rest of the name goes along: "pedal_v1.2.bin"
    // passes "1.2.bin" to the conversion.
    return TUVO::convert_str_to_version(text);
}

void CFirmwareUpdater::show_result(bool ok)
{
    TUVO::AfxMessageBox(ok ? "Successful!" : "Failed!");
}
