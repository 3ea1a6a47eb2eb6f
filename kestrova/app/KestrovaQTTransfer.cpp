// Song transfers beyond one song: Cancel (the button and Esc) during an
// export or import, the song list's context menu (every song to a back-up
// folder in the command line's format, several files into consecutive
// slots), audio files dropped on a slot and a pack dropped on the Firmware
// Update tab.
#include "app/KestrovaQT.h"

#include "app/CWaveformDelegate.h"
#include "app/WaveformPaint.h"
#include "audio/ShapingSettings.h"
#include "device/ModelInfo.h"
#include "library/CSlotNames.h"
#include "song/CSongBackup.h"
#include "util/CEventBase.h"
#include "util/CPrompt.h"
#include "util/TUVO.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace
{
const char* const kBackupDir = "/Config/BackupDir";
// The same key as the single song import uses, so both file dialogs open in the folder last
// imported from, whichever command set it.
const char* const kWavLoadDir = "/Config/WavLoadDir";
const char* const kFirmwareDir = "/Config/FirmwareDir";
const quint32 kSongRate = 46875;

// The local files of a drag, empty when anything else is carried.
QStringList local_files(const QMimeData* mime)
{
    // All or nothing: one folder, missing file or web link among the URLs empties the whole list,
    // so a mixed drop is refused instead of being imported in part.
    QStringList files;
    if (mime == nullptr || !mime->hasUrls())
        return files;
    for (const QUrl& url : mime->urls())
    {
        // toLocalFile() gives an empty string for a URL that is not a file on this machine.
        const QString path = url.toLocalFile();
        if (path.isEmpty() || !QFileInfo(path).isFile())
            return QStringList();
        files << path;
    }
    return files;
}

// Takes slot numbers as the user reads them, counted from 1, and changes nothing: {3, 4, 7}
// becomes "3, 4, 7". A caller holding a slot index must add 1 first.
QString slot_list(const QVector<unsigned int>& numbers)
{
    QStringList parts;
    for (unsigned int n : numbers)
        parts << QString::number(n);
    return parts.join(", ");
}
} // namespace

void KestrovaQT::init_transfer_ctrls()
{
    // Under the song buttons, on free ground of the page, so no widget of
    // the form moves when it appears.
    const QRect group = ui.groupBox->geometry();
    // The Delete button's position counts from its group box, the new button's from the page, so
    // group.x() is added below. bottom() is y + height - 1: a group at y 10 and 200 high ends at
    // 209, which puts Cancel at 225.
    const QRect del = ui.m_btnDelete->geometry();
    m_btnCancel = new QPushButton(tr("Cancel"), ui.song);
    m_btnCancel->setObjectName(QStringLiteral("m_btnCancel"));
    m_btnCancel->setGeometry(group.x() + del.x(), group.bottom() + 16, del.width(), 41);
    m_btnCancel->setToolTip(tr("Stop the transfer before the next flash page (Esc)"));
    m_btnCancel->hide();
    connect(m_btnCancel, &QPushButton::clicked, this, &KestrovaQT::OnCancelTransfer);
    // The address is handed over, not the value: a click on Cancel while a transfer runs must
    // reach the flag that transfer is reading.
    m_songData.set_cancel_flag(&m_bCancelTransfer);

    // The list does not take ownership of its delegate; the parent passed to the constructor is
    // what deletes it.
    ui.m_lstSong->setItemDelegate(new CWaveformDelegate(ui.m_lstSong));
    WaveformPaint::register_types();
    ui.m_lstSong->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui.m_lstSong, &QWidget::customContextMenuRequested, this,
            &KestrovaQT::OnSongContextMenu);
    // In a scrolling widget, drags arrive at the viewport while keys go to the list itself, hence
    // an event filter on both.
    ui.m_lstSong->viewport()->setAcceptDrops(true);
    ui.m_lstSong->viewport()->installEventFilter(this);
    // F2 names the selected song, as in a file manager.
    ui.m_lstSong->installEventFilter(this);
    init_slot_ctrls();
    ui.m_tabFirmwareUpdate->setAcceptDrops(true);
    ui.m_tabFirmwareUpdate->installEventFilter(this);
    // The path box would otherwise take a dropped pack as text.
    ui.m_editPath->installEventFilter(this);

    // Keeps the text moving between two progress events. It stands still until begin_time_left()
    // starts it, and end_time_left() stops it.
    m_pTimeLeftTick = new QTimer(this);
    m_pTimeLeftTick->setInterval(1000);
    connect(m_pTimeLeftTick, &QTimer::timeout, this, &KestrovaQT::OnTimeLeftTick);
}

void KestrovaQT::set_time_left_clock(CTimeLeft::FClock clock)
{
    m_timeLeft.set_clock(std::move(clock));
}

void KestrovaQT::begin_time_left()
{
    m_timeLeft.start();
    // Zero means that no pass has been seen yet, so the first show_time_left() does not take its
    // total for a change of pass.
    m_uTimeLeftTotal = 0;
    ui.m_labelTimeLeft->clear();
    ui.m_labelTimeLeft->show();
    m_pTimeLeftTick->start();
}

void KestrovaQT::show_time_left(quint64 done, quint64 total)
{
    // A hidden label means that no transfer is being timed. isVisible() is also false while the
    // label's page is not on screen; updates are then dropped too.
    if (!ui.m_labelTimeLeft->isVisible())
        return;
    // Another total is another pass (converting, then writing): its rate
    // says nothing about this one.
    if (m_uTimeLeftTotal != 0 && total != m_uTimeLeftTotal)
        m_timeLeft.start();
    // Stored only after the comparison above, which would otherwise never see a difference. With
    // totals 1000, 1000, 4000 the first two calls share one estimate and the third starts a new
    // one.
    m_uTimeLeftTotal = total;
    m_timeLeft.update(done, total);
    ui.m_labelTimeLeft->setText(m_timeLeft.text());
}

void KestrovaQT::OnTimeLeftTick()
{
    if (!ui.m_labelTimeLeft->isVisible())
        return;
    // A full bar waits for the song's conversion, not for the link.
    if (ui.progressBar->value() >= ui.progressBar->maximum())
    {
        // Only the text goes. Hiding the label would make show_time_left() ignore a later pass of
        // the same transfer.
        ui.m_labelTimeLeft->clear();
        return;
    }
    m_timeLeft.refresh();
    ui.m_labelTimeLeft->setText(m_timeLeft.text());
}

void KestrovaQT::end_time_left()
{
    m_pTimeLeftTick->stop();
    ui.m_labelTimeLeft->clear();
    // Hiding also closes the door on late progress: a show_time_left() call after this returns at
    // its visibility check.
    ui.m_labelTimeLeft->hide();
}

// Cancelling is a request, not a stop. This raises the flag and returns; the running transfer
// notices it at its own checks, tells the user what became of the slot or file, and ends the work
// state itself.
void KestrovaQT::OnCancelTransfer()
{
    if (m_eWorkState != WS_UPLOAD_SONG && m_eWorkState != WS_DOWNLOAD_SONG)
        return;
    m_bCancelTransfer.store(true);
    m_btnCancel->setEnabled(false);
}

void KestrovaQT::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape &&
        (m_eWorkState == WS_UPLOAD_SONG || m_eWorkState == WS_DOWNLOAD_SONG))
    {
        OnCancelTransfer();
        return;
    }
    // isHidden() is true only for a widget hidden explicitly, so Esc still finds a running
    // download while its button's tab is not the one on screen.
    if (e->key() == Qt::Key_Escape && !m_btnCancelDownload->isHidden())
    {
        OnCancelDownload();
        return;
    }
    QMainWindow::keyPressEvent(e);
}

// Builds the message from a fresh read of the pedal, so it talks to the device and replaces the
// loaded song list; OnDownloadSong() relies on that reload when it redraws the list next. hadSong
// must have been taken before the write began. slot counts from 0 and the text from 1: slot 4 is
// shown as "slot 5".
QString KestrovaQT::cancelled_import_text(unsigned int slot, bool hadSong)
{
    // What the pedal holds now, not what was hoped for.
    if (m_songData.load_song_info() != ACTION_OK)
        return tr("Cancelled. Load song info failed !");
    const bool has = m_songData.is_file_exist(slot);
    if (has && hadSong)
        return tr("Cancelled: slot %1 keeps its old song.").arg(slot + 1);
    if (!has)
        return tr("Cancelled: slot %1 is empty.").arg(slot + 1);
    return tr("Cancelled: slot %1 holds a song.").arg(slot + 1);
}

// The caller owns the menu and must delete it. The entries are enabled by the state at this moment
// and do not follow later changes, so a menu has to be made anew each time it is opened.
QMenu* KestrovaQT::make_song_menu()
{
    const bool idle = m_eWorkState == WS_IDLE && m_pUsbConnect->is_in_update_mode();
    bool anySong = false;
    for (unsigned int i = 0; i < m_songData.get_song_count(); ++i)
        anySong = anySong || m_songData.is_file_exist(i);
    auto* menu = new QMenu(this);
    QAction* exportAll =
        menu->addAction(tr("Export all songs\u2026"), this, &KestrovaQT::OnExportAllSongs);
    // An incompletely read list could leave songs out of the back-up, so a complete load is
    // required here.
    exportAll->setEnabled(idle && anySong && m_songData.is_load_complete());
    QAction* importInto =
        menu->addAction(tr("Import into slots\u2026"), this, &KestrovaQT::OnImportIntoSlots);
    // Stays enabled after an incomplete load: import_files() then refuses with a message, which
    // tells the user more than a grey entry.
    importInto->setEnabled(idle && m_songData.get_song_count() > 0);
    add_restore_actions(menu, idle && m_songData.get_song_count() > 0);
    // The range is checked first, so that is_file_exist() is not asked about a slot outside the
    // list; a negative selection means that nothing is selected.
    const bool selectedSong = m_nSelectedSong >= 0 &&
                              unsigned(m_nSelectedSong) < m_songData.get_song_count() &&
                              m_songData.is_file_exist(unsigned(m_nSelectedSong));
    add_slot_menus(menu);
    QAction* rename = menu->addAction(tr("Rename\u2026"), this, &KestrovaQT::OnRenameSong);
    // This shows the key beside the entry. The menu exists only while open, so F2 on the list
    // itself is handled in eventFilter().
    rename->setShortcut(Qt::Key_F2);
    rename->setEnabled(idle && selectedSong);
    return menu;
}

void KestrovaQT::OnSongContextMenu(const QPoint& pos)
{
    // The menu is also a child of the window; without this pointer each right-click would leave
    // one more menu alive until the window goes.
    std::unique_ptr<QMenu> menu(make_song_menu());
    menu->exec(ui.m_lstSong->viewport()->mapToGlobal(pos));
}

void KestrovaQT::OnExportAllSongs()
{
    if (m_eWorkState != WS_IDLE || m_songData.get_song_count() == 0)
        return;
    const QString folder =
        CPrompt::instance()->folder_name(this, tr("Export all songs"), read_config(kBackupDir));
    if (folder.isEmpty())
        return;
    // The manifest alone marks a folder as holding a back-up. Other files in the folder raise no
    // question.
    const QString manifest = QDir(folder).filePath(SongBackup::kManifestName);
    if (QFileInfo::exists(manifest))
    {
        if (!CPrompt::instance()->question(
                tr("Overwrite warning"),
                tr("'%1' already holds a back-up, continue to replace it?")
                    .arg(QDir::toNativeSeparators(folder)),
                nullptr, CPrompt::ICON_INFORMATION, false))
            return;
        // The back-up stays whole until the new one, written beside it,
        // takes its place.
    }
    // Kept as an absolute path, because a relative one would depend on the directory the next run
    // starts in.
    write_config(kBackupDir, QDir(folder).absolutePath() + "/");
    export_all_songs(folder);
}

// Backs up without asking: the question about an existing back-up belongs to OnExportAllSongs().
// Returns true only when the back-up was completed; false also covers a busy window and a
// cancelled run, and for a busy window no message is shown.
bool KestrovaQT::export_all_songs(const QString& folder)
{
    if (m_eWorkState != WS_IDLE)
        return false;
    begin_work_state(WS_UPLOAD_SONG);
    CSongBackup run(m_songData, m_pUsbConnect->m_sDeviceInfo);
    // Posted events are deleted by Qt after delivery, so each must come from new. They reach the
    // window only when events are next processed.
    run.set_progress(
        [this](quint64 done, quint64 total)
        {
            QCoreApplication::postEvent(
                this, new CEventBase(static_cast<QEvent::Type>(EVENT_TYPE_PROGRESS), done, total));
        });
    // Looked up before the run, while a manifest in the folder can only be from an earlier
    // back-up. It serves to word the message after a cancel.
    const bool replacing = QFileInfo::exists(QDir(folder).filePath(SongBackup::kManifestName));
    // Slots recognised by the pedal's own sums come from the song cache.
    const SModelInfo* info = get_model_info(m_pUsbConnect->m_sDeviceInfo.model_id);
    // Without a flash configuration the back-up still runs, only without the song cache.
    if (info != nullptr && info->nand_config != nullptr)
    {
        slot_names().refresh(m_songData, *m_pUsbConnect);
        slot_names().attach_backup(run, *info->nand_config, m_songData, *m_pUsbConnect);
    }
    SBackupManifest manifest;
    const bool ok = run.backup(folder, &manifest);
    // Songs taken from the cache may still lack their outline.
    if (ok)
        slot_names().record_backup_peaks(folder, manifest);
    if (ok && run.songs_from_cache() > 0)
        TUVO::AfxMessageBox(
            tr("Successful !") + "\n\n" +
            tr("Unchanged songs taken from the song cache: %1, each proven by the pedal's own "
               "sums over every block of its slot.")
                .arg(run.songs_from_cache()));
    else if (ok)
        TUVO::AfxMessageBox(tr("Successful !"));
    else if (run.cancelled() && replacing)
        TUVO::AfxMessageBox(tr("Cancelled: the back-up in the folder is as it was."));
    else if (run.cancelled())
        TUVO::AfxMessageBox(tr("Cancelled: no back-up was made; the files written were removed."));
    else
        TUVO::AfxMessageBox(run.error());
    // Last, after the message: until then the WS_IDLE checks refuse any other command that arrives
    // while the box is open.
    end_work_state();
    return ok;
}

void KestrovaQT::OnImportIntoSlots()
{
    if (m_eWorkState != WS_IDLE || m_songData.get_song_count() == 0)
        return;
    const QStringList files = CPrompt::instance()->open_file_names(
        this, tr("Import into slots"), read_config(kWavLoadDir),
        tr("Audio Files(*.wav *.wave *.aif *.aiff *.aifc *.flac *.ogg *.oga *.mp3);;"
           "Song back-up(manifest.json);;All Files(*)"));
    if (files.isEmpty())
        return;
    // Without a selection the import starts at the first slot.
    import_files(files, m_nSelectedSong < 0 ? 0 : m_nSelectedSong);
}

// Converts one file and writes it to the slot, within a work state the caller has begun. False
// means that nothing was sent to the pedal, because the model is unknown or the file could not be
// converted; result is then left as it was. True only means that the conversion succeeded: result
// must still be checked for a cancelled or failed write.
bool KestrovaQT::import_one(unsigned int slot, const QString& path, ELooperActionResult& result)
{
    const SModelInfo* info = get_model_info(m_pUsbConnect->m_sDeviceInfo.model_id);
    if (info == nullptr || info->nand_config == nullptr)
        return false;
    const SNandFlashConfig& nand = *info->nand_config;
    const SSongFormat format{static_cast<quint16>(nand.channels), kSongRate, nand.frame_size};
    // The cast on the first factor makes the whole product 64-bit. 40000 blocks of 64 pages of
    // 2048 bytes would be 5242880000, more than 32 bits can hold.
    const quint64 maxBytes =
        quint64(nand.max_song_blocks) * nand.pages_per_block * nand.page_data_size;
    QString error;
    // The shaping last set in the import dialog applies to these imports too.
    const SShapingOptions shaping = read_shaping_settings();
    // The lambda runs on a worker thread and fills m_wave and error by reference. The call joins
    // that thread before it returns, so both may be read below, but not by anything that runs
    // while events are pumped.
    if (!run_conversion_beside_gui(this,
                                   [&](const CSongConvert::Progress& progress) {
                                       return CSongConvert::import_file(path, format, maxBytes,
                                                                        m_wave, error, progress,
                                                                        &shaping);
                                   }))
    {
        TUVO::AfxMessageBox(error);
        m_wave.BuildFormat(1, 12000, 16);
        return false;
    }
    // A cancel during the conversion is noticed only here. The write is then not begun, so the
    // slot is left untouched.
    result = m_bCancelTransfer.load()
                 ? LOOPER_CANCELLED
                 : m_songData.write_file(slot, m_wave.GetBuffer(), m_wave.GetBufferLength(), this);
    if (result == ACTION_OK)
    {
        // fromRawData() does not copy, so m_wave must keep its bytes until the hash is done. The
        // 32 bytes of the sum become 64 hex characters.
        const QByteArray sha =
            QCryptographicHash::hash(
                QByteArray::fromRawData(reinterpret_cast<const char*>(m_wave.GetBuffer()),
                                        int(m_wave.GetBufferLength())),
                QCryptographicHash::Sha256)
                .toHex();
        // The outline now, while the bytes are here; the song is recorded
        // once the list is read again.
        slot_names().record_peaks(sha, m_wave.GetBuffer(), m_wave.GetBufferLength(), nand.channels);
        // Here slot counts from 0. import_files() works through these entries after its reload and
        // then empties the list.
        m_vecWritten.append({slot, sha, quint32(m_wave.GetBufferLength()), path});
    }
    // Only now may the clip be dropped: the write, the hash and the outline above all read its
    // buffer.
    m_wave.BuildFormat(1, 12000, 16);
    return true;
}

// Puts the files into consecutive slots from firstRow on and stops at the first file that fails or
// is cancelled. What was written before the stop stays on the pedal and is still recorded.
void KestrovaQT::import_files(const QStringList& given, int firstRow)
{
    if (m_eWorkState != WS_IDLE || given.isEmpty() || firstRow < 0 ||
        static_cast<unsigned int>(firstRow) >= m_songData.get_song_count())
        return;
    // Only a manifest given alone is taken as a back-up; among other files it is treated like any
    // of them. This branch comes before begin_work_state() because the restore begins and ends its
    // own work state.
    if (given.size() == 1 && QFileInfo(given.first()).fileName() == SongBackup::kManifestName)
    {
        restore_backup(QFileInfo(given.first()).absolutePath());
        return;
    }
    if (m_pUsbConnect->is_in_update_mode() && !m_songData.is_load_complete())
    {
        report(LOOPER_WRITE_REFUSED);
        return;
    }
    const unsigned int first = static_cast<unsigned int>(firstRow);
    // At least 1, since firstRow lies inside the list. With 10 slots and firstRow 7 there is room
    // for 3: of five files the first three are kept, and the message names slot 8.
    const unsigned int room = m_songData.get_song_count() - first;
    QStringList files = given;
    if (static_cast<unsigned int>(files.size()) > room)
    {
        TUVO::AfxMessageBox(tr("Only %1 of the %2 files fit from slot %3 on; the "
                               "others are not imported.")
                                .arg(room)
                                .arg(files.size())
                                .arg(first + 1));
        files = files.mid(0, int(room));
    }
    write_config(kWavLoadDir, TUVO::get_folder_from_path(files.first()));

    begin_work_state(WS_DOWNLOAD_SONG);
    bool stopped = false;
    // Slot numbers counted from 1, ready for slot_list().
    QVector<unsigned int> done;
    for (int k = 0; k < files.size() && !stopped; ++k)
    {
        // The slot follows the file's place in the list, not the number of songs written. With
        // first 4 and three files, a No for the second leaves slot 6 alone, and the third still
        // goes to slot 7.
        const unsigned int slot = first + unsigned(k);
        const bool hadSong = m_songData.is_file_exist(slot);
        if (hadSong)
        {
            QListWidgetItem* item = ui.m_lstSong->item(int(slot));
            const QString name = item ? item->text() : m_songData.get_name(slot);
            if (!CPrompt::instance()->question(
                    tr("Overwrite warning"),
                    tr("'%1' already exist, continue to overwrite the song?").arg(name), nullptr,
                    CPrompt::ICON_INFORMATION, false))
                continue;
        }
        ELooperActionResult result = ACTION_OK;
        if (!import_one(slot, files[k], result))
        {
            stopped = true;
            break;
        }
        if (result == LOOPER_CANCELLED)
        {
            QString text = cancelled_import_text(slot, hadSong);
            if (!done.isEmpty())
                text += tr(" Imported before the stop: slot(s) %1.").arg(slot_list(done));
            TUVO::AfxMessageBox(text);
            stopped = true;
        }
        else if (result != ACTION_OK)
        {
            report(result);
            stopped = true;
        }
        else
            done.append(slot + 1);
    }
    if (!stopped)
        report(ACTION_OK);

    // Done after a stop as well, since earlier files may already be on the pedal. It must precede
    // record_known(), which is given the song list and should see the new directories.
    const bool reloaded = m_songData.load_song_info() == ACTION_OK;
    const SModelInfo* info = get_model_info(m_pUsbConnect->m_sDeviceInfo.model_id);
    if (reloaded && info != nullptr && info->nand_config != nullptr)
        for (const SWritten& w : m_vecWritten)
            slot_names().record_known(w.slot, w.sha256, w.bytes, *info->nand_config, m_songData,
                                      *m_pUsbConnect, QFileInfo(w.file).completeBaseName(),
                                      QFileInfo(w.file).absoluteFilePath());
    // Emptied even when the reload failed; entries left over would be recorded by the next import
    // as if it had written them.
    m_vecWritten.clear();
    if (!reloaded)
        TUVO::AfxMessageBox(tr("Load song info failed !"));
    update_tree_name(firstRow);
    end_work_state();
}

void KestrovaQT::restore_backup(const QString& folder)
{
    CSongBackup run(m_songData, m_pUsbConnect->m_sDeviceInfo);
    SBackupManifest manifest;
    QVector<QByteArray> songs;
    // The whole back-up is read into memory before anything is sent, so a folder that cannot be
    // loaded leaves the pedal as it was.
    if (!run.load(folder, manifest, songs))
    {
        TUVO::AfxMessageBox(run.error());
        return;
    }
    restore_songs(manifest, songs, QDir::toNativeSeparators(folder));
}

// songs[k] holds the bytes of manifest.songs[k], so both must be in the same order. Slot numbers
// in the manifest, in occupied and in restored count from 1, while the song list and
// cancelled_import_text() count from 0.
void KestrovaQT::restore_songs(const SBackupManifest& manifest, const QVector<QByteArray>& songs,
                               const QString& from)
{
    CSongBackup run(m_songData, m_pUsbConnect->m_sDeviceInfo);
    if (!m_songData.is_load_complete())
    {
        report(LOOPER_WRITE_REFUSED);
        return;
    }
    const QVector<unsigned int> occupied = run.occupied_slots(manifest);
    // Asked only when a song would be replaced; a restore into empty slots starts at once. The
    // work state begins after the answer, so a No has nothing to undo.
    if (!occupied.isEmpty() && !CPrompt::instance()->question(
                                   tr("Overwrite warning"),
                                   tr("Restore %1 song(s) from '%2' over the songs in slot(s) %3?")
                                       .arg(manifest.songs.size())
                                       .arg(from, slot_list(occupied)),
                                   nullptr, CPrompt::ICON_INFORMATION, false))
        return;

    begin_work_state(WS_DOWNLOAD_SONG);
    run.set_progress(
        [this](quint64 done, quint64 total)
        {
            QCoreApplication::postEvent(
                this, new CEventBase(static_cast<QEvent::Type>(EVENT_TYPE_PROGRESS), done, total));
        });
    // Read after a failed or cancelled run too: it tells which songs got through, both for the
    // message and for recording them below.
    QVector<unsigned int> restored;
    if (run.restore(manifest, songs, &restored))
        TUVO::AfxMessageBox(tr("Successful !"));
    else
    {
        QString text = run.cancelled() ? tr("Cancelled.") : run.error();
        if (!restored.isEmpty())
            text += tr(" Restored before the stop: slot(s) %1.").arg(slot_list(restored));
        // A stopped_slot() of 0 means that no slot was being written. Otherwise the text is
        // replaced by what the pedal now holds, and the restored slots are added again because the
        // first text is lost. A stopped slot 5 is passed on as index 4.
        if (run.cancelled() && run.stopped_slot() != 0)
            text = cancelled_import_text(run.stopped_slot() - 1,
                                         occupied.contains(run.stopped_slot())) +
                   (restored.isEmpty()
                        ? QString()
                        : tr(" Restored before the stop: slot(s) %1.").arg(slot_list(restored)));
        TUVO::AfxMessageBox(text);
    }
    const bool reloaded = m_songData.load_song_info() == ACTION_OK;
    const SModelInfo* info = get_model_info(m_pUsbConnect->m_sDeviceInfo.model_id);
    // Only slots that were really restored are recorded, and only if the reload worked. The slot
    // goes from 1-based to 0-based on the way: 3 in the manifest is recorded as 2.
    if (reloaded && info != nullptr && info->nand_config != nullptr)
        for (int k = 0; k < manifest.songs.size() && k < songs.size(); ++k)
            if (restored.contains(manifest.songs[k].slot))
                slot_names().record_written(
                    manifest.songs[k].slot - 1,
                    reinterpret_cast<const unsigned char*>(songs[k].constData()),
                    quint32(songs[k].size()), *info->nand_config, m_songData, *m_pUsbConnect,
                    QString(), QString());
    if (!reloaded)
        TUVO::AfxMessageBox(tr("Load song info failed !"));
    update_tree_name(m_nSelectedSong < 0 ? 0 : m_nSelectedSong);
    end_work_state();
}

// Fills in the path as if the user had chosen the file; the update itself is not started here.
void KestrovaQT::select_firmware_pack(const QString& path)
{
    if (m_eWorkState != WS_IDLE)
        return;
    // Setting the state from code emits no clicked(), so the slot is called directly on the next
    // line.
    ui.m_btnSelLocal->setCheckState(Qt::Checked);
    OnSelectLocalFile(true);
    ui.m_editPath->setText(path);
    write_config(kFirmwareDir, TUVO::get_folder_from_path(path));
}

// Handles F2 on the song list and drags over the list or the firmware page; everything else goes
// on to QMainWindow. Returning true keeps the event from the watched widget, so a drag over these
// areas is either taken here or refused here.
bool KestrovaQT::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == ui.m_lstSong && e->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(e)->key() == Qt::Key_F2)
    {
        OnRenameSong();
        return true;
    }
    const bool onList = watched == ui.m_lstSong->viewport();
    const bool onFirmware = watched == ui.m_tabFirmwareUpdate || watched == ui.m_editPath;
    if (!onList && !onFirmware)
        return QMainWindow::eventFilter(watched, e);
    if (e->type() != QEvent::DragEnter && e->type() != QEvent::DragMove &&
        e->type() != QEvent::Drop)
        return QMainWindow::eventFilter(watched, e);

    // Valid only after the type check above: drag-enter and drag-move events derive from
    // QDropEvent, other events do not.
    auto* drop = static_cast<QDropEvent*>(e);
    // Drags that slot_drag_event() claims are finished here, before the file rules below can
    // refuse them.
    if (onList && slot_drag_event(drop))
        return true;
    const QStringList files = local_files(drop->mimeData());
    // Stays -1 when the pointer is not over a row, as indexAt() then gives an invalid index. A
    // drop below the last slot is therefore refused.
    int row = -1;
    bool wanted = false;
    if (m_eWorkState == WS_IDLE && !files.isEmpty())
    {
        if (onList)
        {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
            row = ui.m_lstSong->indexAt(drop->position().toPoint()).row();
#else
            row = ui.m_lstSong->indexAt(drop->pos()).row();
#endif
            wanted = row >= 0 && m_pUsbConnect->is_in_update_mode();
        }
        else
            wanted = files.size() == 1 && ui.m_btnUpdate->isEnabled() &&
                     QFileInfo(files.first()).suffix().compare("dat", Qt::CaseInsensitive) == 0;
    }
    if (!wanted)
    {
        // A pack must not land in the path box as text either.
        drop->ignore();
        return onFirmware || onList;
    }
    // Enter and move events must be accepted as well, or Qt would not deliver the drop.
    drop->acceptProposedAction();
    if (e->type() == QEvent::Drop)
    {
        if (onList)
        {
            // The import is queued with its own copies of files and row, because the drop event is
            // gone by the time it runs. import_files() checks the work state and the row again, as
            // either may have changed by then.
            ui.m_lstSong->setCurrentRow(row);
            // After the drop has returned to the dragging program.
            QMetaObject::invokeMethod(
                this, [this, files, row]() { import_files(files, row); }, Qt::QueuedConnection);
        }
        else
            select_firmware_pack(files.first());
    }
    return true;
}
