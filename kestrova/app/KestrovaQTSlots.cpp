// Copy, move and swap in the song list: the context menu's "Copy to",
// "Move to" and "Swap with", a slot dragged onto another, and the settling
// of what an interrupted move or swap left behind, at every song list load.
#include "app/KestrovaQT.h"

#include "library/CSlotNames.h"
#include "library/CSlotOperations.h"
#include "song/LooperResultText.h"
#include "util/CPrompt.h"
#include "util/TUVO.h"

#include <QDataStream>
#include <QDropEvent>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>

namespace
{
// What a list view puts on a drag of its own items.
const char* const kListDragFormat = "application/x-qabstractitemmodeldatalist";

// The first row a drag of list items carries, -1 when none.
int dragged_row(const QMimeData* mime)
{
    if (mime == nullptr || !mime->hasFormat(QLatin1String(kListDragFormat)))
        return -1;
    QByteArray encoded = mime->data(QLatin1String(kListDragFormat));
    QDataStream stream(&encoded, QIODevice::ReadOnly);
    int row = -1, column = -1;
    QMap<int, QVariant> roles;
    stream >> row >> column >> roles;
    return stream.status() == QDataStream::Ok ? row : -1;
}
} // namespace

void KestrovaQT::init_slot_ctrls()
{
    // A slot is dragged onto another; the drop lands in eventFilter.
    ui.m_lstSong->setDragEnabled(true);
    ui.m_lstSong->setDragDropMode(QAbstractItemView::DragDrop);
    ui.m_lstSong->setDefaultDropAction(Qt::MoveAction);
}

void KestrovaQT::add_slot_menus(QMenu* menu)
{
    const unsigned int count = m_songData.get_song_count();
    const bool ready = m_eWorkState == WS_IDLE && m_pUsbConnect->is_in_update_mode() &&
                       m_songData.is_load_complete() && count > 1;
    const int selected = m_nSelectedSong;
    const bool hasSong =
        selected >= 0 && unsigned(selected) < count && m_songData.is_file_exist(unsigned(selected));
    const struct
    {
        const char* text;
        ESlotCommand command;
    } kinds[] = {{QT_TR_NOOP("Copy to"), SLOT_COMMAND_COPY},
                 {QT_TR_NOOP("Move to"), SLOT_COMMAND_MOVE},
                 {QT_TR_NOOP("Swap with"), SLOT_COMMAND_SWAP}};
    for (const auto& kind : kinds)
    {
        QMenu* sub = menu->addMenu(tr(kind.text));
        sub->setEnabled(ready && hasSong);
        if (!sub->isEnabled())
            continue;
        for (unsigned int i = 0; i < count; ++i)
        {
            if (int(i) == selected)
                continue;
            QListWidgetItem* item = ui.m_lstSong->item(int(i));
            const ESlotCommand command = kind.command;
            sub->addAction(item ? item->text() : QString::number(i + 1), this,
                           [this, command, selected, i]
                           { run_slot_command(command, unsigned(selected), i); });
        }
    }
}

bool KestrovaQT::slot_drag_event(QDropEvent* drop)
{
    const int source = dragged_row(drop->mimeData());
    if (source < 0)
        return false; // not one of our rows: files, handled by the caller
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QPoint at = drop->position().toPoint();
    const Qt::KeyboardModifiers modifiers = drop->modifiers();
#else
    const QPoint at = drop->pos();
    const Qt::KeyboardModifiers modifiers = drop->keyboardModifiers();
#endif
    const int target = ui.m_lstSong->indexAt(at).row();
    const unsigned int count = m_songData.get_song_count();
    const bool wanted = m_eWorkState == WS_IDLE && m_pUsbConnect->is_in_update_mode() &&
                        target >= 0 && target != source && unsigned(source) < count &&
                        unsigned(target) < count && m_songData.is_file_exist(unsigned(source));
    if (!wanted)
    {
        drop->ignore();
        return true;
    }
    // Ctrl copies, as in a file manager; otherwise the song goes to an empty
    // slot, or the two songs change places.
    const bool copy = modifiers & Qt::ControlModifier;
    const ESlotCommand command = copy                                         ? SLOT_COMMAND_COPY
                                 : m_songData.is_file_exist(unsigned(target)) ? SLOT_COMMAND_SWAP
                                                                              : SLOT_COMMAND_MOVE;
    drop->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
    drop->accept();
    if (drop->type() == QEvent::Drop)
    {
        // After the drop has returned to the dragging code.
        QMetaObject::invokeMethod(
            this,
            [this, command, source, target]()
            { run_slot_command(command, unsigned(source), unsigned(target)); },
            Qt::QueuedConnection);
    }
    return true;
}

void KestrovaQT::run_slot_command(ESlotCommand command, unsigned int source, unsigned int target)
{
    const unsigned int count = m_songData.get_song_count();
    if (m_eWorkState != WS_IDLE || !m_pUsbConnect->is_in_update_mode() || source >= count ||
        target >= count || source == target)
        return;
    if (!m_songData.is_load_complete())
    {
        report(LOOPER_WRITE_REFUSED);
        return;
    }
    if (command != SLOT_COMMAND_SWAP && m_songData.is_file_exist(target))
    {
        QListWidgetItem* item = ui.m_lstSong->item(int(target));
        const QString name = item ? item->text() : m_songData.get_name(target);
        if (!CPrompt::instance()->question(
                tr("Overwrite warning"),
                tr("'%1' already exist, continue to overwrite the song?").arg(name), nullptr,
                CPrompt::ICON_INFORMATION, false))
            return;
    }

    CSlotOperations ops(slot_names(), m_songData, *m_pUsbConnect);
    ELooperActionResult result = ACTION_OK;
    if (command == SLOT_COMMAND_MOVE)
        result = ops.move(source, target, true);
    else
    {
        // A copy reads and writes; a swap on a full pedal too.
        begin_work_state(WS_DOWNLOAD_SONG);
        result = command == SLOT_COMMAND_COPY ? ops.copy(source, target, true, this)
                                              : ops.swap(source, target, this);
        end_work_state();
    }
    if (result != ACTION_OK && !ops.error().isEmpty())
        TUVO::AfxMessageBox(looper_result_text(result) + "\n" + ops.error());
    else
        report(result);
    if (result == ACTION_OK)
        update_tree_name(int(target));
    else
    {
        // The flash may be anywhere between two steps: read it again, and
        // finish or settle what the failure left.
        load_data_from_device();
        if (ui.m_lstSong->count() > int(source))
            ui.m_lstSong->setCurrentRow(int(source));
    }
}

void KestrovaQT::settle_interrupted_slots()
{
    CSlotOperations ops(slot_names(), m_songData, *m_pUsbConnect);
    if (!ops.settle(*CPrompt::instance(), this, nullptr))
        TUVO::AfxMessageBox(
            tr("The interrupted move or swap could not be settled; the slots are shown as "
               "they are."));
    // Songs an interrupted swap left on no slot of this pedal just now: each
    // may go back to an empty slot, or stay in the library (asked once;
    // kestrova-cli repair offers them again).
    for (const SKeptSong& kept : ops.newly_kept())
    {
        const int slot = ops.free_slot();
        if (slot < 0)
        {
            TUVO::AfxMessageBox(CSlotOperations::kept_text(kept) + "\n\n" +
                                tr("No slot is empty: free one to write the song back."));
            continue;
        }
        if (!CPrompt::instance()->question(
                tr("Kept song"),
                CSlotOperations::kept_text(kept) + "\n\n" +
                    tr("Write it to slot %1, which is empty?").arg(slot + 1),
                this, CPrompt::ICON_QUESTION, true))
            continue;
        const ELooperActionResult result = ops.restore_kept(kept.song.sha256, unsigned(slot), this);
        if (result != ACTION_OK)
            TUVO::AfxMessageBox(ops.error().isEmpty() ? looper_result_text(result) : ops.error());
    }
}
