// Back-ups beyond the whole pedal in the window. Partial restore: the songs
// of a back-up folder, or the songs the song library keeps in its cache,
// picked in a dialog into slots of the user's choosing, then written and
// verified as a whole restore is. And the back-up of every song before a
// firmware update, which must be complete before the first erase.
#include "app/CRestoreDialog.h"
#include "app/KestrovaQT.h"

#include "device/ModelInfo.h"
#include "library/CSlotNames.h"
#include "library/CSongCache.h"
#include "library/CSongLibrary.h"
#include "song/CSongBackup.h"
#include "util/CPrompt.h"
#include "util/TUVO.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

namespace
{
// Both the partial restore and the back-up before an update read and write this settings key, so
// each folder prompt opens where the other last worked.
const char* const kBackupDir = "/Config/BackupDir";
// The library's most recently used songs offered at once; a longer list
// is no use in a dialog.
constexpr int kMaxLibraryRows = 500;

double bytes_per_second(const SNandFlashConfig& nand)
{
    // The first factor is made a double so that the whole product and the division by 8 run in
    // floating point. For example, 44100 Hz, 2 channels and 16 bits give 176400 bytes per second.
    return double(nand.sample_rate) * nand.channels * nand.bits_per_sample / 8;
}
} // namespace

bool KestrovaQT::run_restore_dialog(CRestoreDialog& dialog)
{
    return dialog.exec() == QDialog::Accepted;
}

void KestrovaQT::add_restore_actions(QMenu* menu, bool enabled)
{
    // With enabled false both entries stay in the menu but greyed. The two handlers check the work
    // state again themselves.
    QAction* some = menu->addAction(tr("Restore songs from a back-up\u2026"), this,
                                    &KestrovaQT::OnRestoreSomeSongs);
    some->setEnabled(enabled);
    QAction* library =
        menu->addAction(tr("Songs from the library\u2026"), this, &KestrovaQT::OnPutLibrarySongs);
    library->setEnabled(enabled);
}

void KestrovaQT::OnRestoreSomeSongs()
{
    // A song count of 0 means there is no slot to restore into, so the user is not even asked for
    // a folder.
    if (m_eWorkState != WS_IDLE || m_songData.get_song_count() == 0)
        return;
    const QString folder = CPrompt::instance()->folder_name(
        this, tr("Restore songs from a back-up"), read_config(kBackupDir));
    if (!folder.isEmpty())
        restore_some_songs(folder);
}

void KestrovaQT::restore_some_songs(const QString& folder)
{
    // The checks are repeated here because this method is public and can be entered without the
    // menu handler. Both pointers must be set, since nand_config is dereferenced for the dialog
    // below.
    const SModelInfo* info = get_model_info(m_pUsbConnect->m_sDeviceInfo.model_id);
    if (m_eWorkState != WS_IDLE || info == nullptr || info->nand_config == nullptr)
        return;
    CSongBackup run(m_songData, m_pUsbConnect->m_sDeviceInfo);
    SBackupManifest manifest;
    QVector<QByteArray> songs;
    // All songs are read into memory before the dialog opens, so a back-up that cannot be loaded
    // is reported before the user picks anything.
    if (!run.load(folder, manifest, songs))
    {
        TUVO::AfxMessageBox(run.error());
        return;
    }
    if (manifest.songs.isEmpty())
    {
        TUVO::AfxMessageBox(tr("The back-up holds no songs."));
        return;
    }
    // Called for its side effect: it opens the song library on first use, and m_pLibrary is
    // dereferenced in the loop below.
    slot_names();
    QVector<SRestoreRow> rows;
    for (const SBackupSong& song : manifest.songs)
    {
        // The library's name when it knows the song, else the file's.
        SSongRecord known;
        // An unknown song, or a known one without a name, falls back to the file name without its
        // folder and last suffix: "songs/intro.v2.wav" gives "intro.v2".
        const QString name = m_pLibrary->find_song(song.sha256, known) && !known.name.isEmpty()
                                 ? known.name
                                 : QFileInfo(song.file).completeBaseName();
        // The slot is passed twice, as the song's origin and as its proposed target, so an
        // untouched row goes back where it came from.
        rows.append({name, song.bytes, song.slot, song.slot});
    }
    CRestoreDialog dialog(tr("Restore songs from a back-up"), rows, m_songData.get_song_count(),
                          bytes_per_second(*info->nand_config), this);
    // can_accept is asked again because run_restore_dialog is virtual, and an override may return
    // true for choices the dialog would not accept.
    if (!run_restore_dialog(dialog) || !dialog.can_accept())
        return;
    SBackupManifest picked;
    QVector<QByteArray> pickedSongs;
    QString error;
    if (!SongBackup::select_songs(manifest, songs, dialog.picks(), m_songData.get_song_count(),
                                  picked, pickedSongs, error))
    {
        TUVO::AfxMessageBox(error);
        return;
    }
    // Remembered only once the selection is valid; a cancelled dialog leaves the earlier folder in
    // the settings.
    write_config(kBackupDir, QDir(folder).absolutePath() + "/");
    restore_songs(picked, pickedSongs, QDir::toNativeSeparators(folder));
}

void KestrovaQT::OnPutLibrarySongs()
{
    const SModelInfo* info = get_model_info(m_pUsbConnect->m_sDeviceInfo.model_id);
    if (m_eWorkState != WS_IDLE || m_songData.get_song_count() == 0 || info == nullptr ||
        info->nand_config == nullptr)
        return;
    // Opening the names also opens the library and its cache, so this must come before any use of
    // m_pLibrary or m_pSongCache.
    CSlotNames& names = slot_names();
    show_library_error();
    if (!m_pLibrary->is_available())
        return;
    const QString pedal = names.pedal().key;
    // Only songs whose bytes are at hand: the audio comes from the cache.
    QVector<SSongEntry> entries;
    // The cache is asked last, after the cheap tests. Once 500 entries are kept the rest are
    // passed over, so the order search returns decides which songs are offered.
    for (const SSongEntry& entry : m_pLibrary->search(QString()))
        if (entries.size() < kMaxLibraryRows && entry.song.bytes > 0 &&
            entry.song.channels == info->nand_config->channels &&
            m_pSongCache->contains(entry.song.sha256))
            entries.append(entry);
    if (entries.isEmpty())
    {
        TUVO::AfxMessageBox(tr("The song library keeps no songs for this pedal yet: songs are "
                               "kept once they were exported, backed up or imported."));
        return;
    }
    // With no selection (-1) the first slot stands in. Rows count from 0 and dialog slots from 1,
    // so row 4 proposes slot 5.
    const unsigned int selected = m_nSelectedSong < 0 ? 0u : unsigned(m_nSelectedSong);
    QVector<SRestoreRow> rows;
    for (const SSongEntry& entry : entries)
    {
        // Offered back where this pedal last held it, else the selected slot.
        unsigned int target = selected + 1;
        // The first place recorded for this pedal wins. Places count slots from 0 too, so a
        // recorded 7 is offered as slot 8.
        for (const SSongPlace& place : entry.places)
            if (place.pedal_key == pedal)
            {
                target = place.slot + 1;
                break;
            }
        rows.append({entry.song.name.isEmpty() ? tr("Unnamed") : entry.song.name,
                     quint32(entry.song.bytes), 0, target});
    }
    CRestoreDialog dialog(tr("Songs from the library"), rows, m_songData.get_song_count(),
                          bytes_per_second(*info->nand_config), this);
    // Nothing is picked until the user says which.
    for (int r = 0; r < dialog.row_count(); ++r)
        dialog.set_picked(r, false);
    if (!run_restore_dialog(dialog) || !dialog.can_accept())
        return;
    // A manifest built in memory lets library songs take the same write path as a back-up. Each
    // song and its bytes are appended together, since restore_songs matches them by index.
    SBackupManifest manifest;
    manifest.model_id = m_pUsbConnect->m_sDeviceInfo.model_id;
    QVector<QByteArray> songs;
    for (int r : dialog.picked_rows())
    {
        QByteArray bytes;
        // The bytes are fetched only now, so an entry may have left the cache since the list was
        // made. Every pick is collected before the first write, so one missing song stops the
        // whole run with the pedal untouched.
        if (!m_pSongCache->get(entries[r].song.sha256, bytes) ||
            bytes.size() != entries[r].song.bytes)
        {
            TUVO::AfxMessageBox(tr("The song '%1' is no longer in the song cache: nothing was "
                                   "written.")
                                    .arg(rows[r].name));
            return;
        }
        SBackupSong song;
        // The row number indexes entries, rows and the dialog alike. The target already counts
        // from 1, as manifest slots do, so nothing is added.
        song.slot = dialog.target(r);
        song.bytes = quint32(bytes.size());
        song.sha256 = entries[r].song.sha256;
        manifest.songs.append(song);
        songs.append(bytes);
    }
    restore_songs(manifest, songs, tr("the song library"));
}

void KestrovaQT::init_backup_first_box()
{
    // Between the pack's box and Update, on free ground of the tab.
    const QRect group = ui.groupBox_2->geometry();
    const QRect update = ui.m_btnUpdate->geometry();
    m_checkBackupFirst = new QCheckBox(tr("Back up all songs first"), ui.m_tabFirmwareUpdate);
    // QRect::bottom() is top plus height minus 1: a group at y 20 and 100 high ends at 119, which
    // puts the box at 133.
    m_checkBackupFirst->setObjectName(QStringLiteral("m_checkBackupFirst"));
    // As tall as the style draws it, or its text is cut on large screens.
    m_checkBackupFirst->setGeometry(update.x(), group.bottom() + 14, group.width() / 2,
                                    qMax(22, m_checkBackupFirst->sizeHint().height()));
    m_checkBackupFirst->setToolTip(
        tr("Every song is backed up into a folder of your choice before the firmware is "
           "erased; the update begins only once the back-up is complete"));
    update_backup_first_box();
}

void KestrovaQT::update_backup_first_box()
{
    // Allows a call before the box has been created.
    if (m_checkBackupFirst == nullptr)
        return;
    bool anySong = false;
    for (unsigned int i = 0; i < m_songData.get_song_count(); ++i)
        anySong = anySong || m_songData.is_file_exist(i);
    // Offered for a pedal whose song list is loaded; checked while it holds songs.
    m_checkBackupFirst->setEnabled(m_songData.get_song_count() > 0 &&
                                   m_songData.is_load_complete());
    // Each call sets the tick afresh from the song list, replacing whatever the user had chosen.
    m_checkBackupFirst->setChecked(anySong && m_songData.is_load_complete());
}

bool KestrovaQT::ask_backup_before_update(QString& folder)
{
    // True with an empty folder means no back-up is wanted and the update may go on; false means
    // the user backed out. The folder is filled only at the end, so every refusal leaves it empty.
    folder.clear();
    if (m_checkBackupFirst == nullptr || !m_checkBackupFirst->isEnabled() ||
        !m_checkBackupFirst->isChecked())
        return true;
    const QString chosen = CPrompt::instance()->folder_name(
        this, tr("Back up all songs before the update"), read_config(kBackupDir));
    if (chosen.isEmpty())
        return false;
    if (QFileInfo::exists(QDir(chosen).filePath(SongBackup::kManifestName)) &&
        !CPrompt::instance()->question(tr("Overwrite warning"),
                                       tr("'%1' already holds a back-up, continue to replace it?")
                                           .arg(QDir::toNativeSeparators(chosen)),
                                       nullptr, CPrompt::ICON_INFORMATION, false))
        return false;
    write_config(kBackupDir, QDir(chosen).absolutePath() + "/");
    folder = chosen;
    return true;
}

bool KestrovaQT::backup_before_update(const QString& folder)
{
    const SModelInfo* info = get_model_info(m_pUsbConnect->m_sDeviceInfo.model_id);
    if (info == nullptr || info->nand_config == nullptr)
        return false;
    CSongBackup run(m_songData, m_pUsbConnect->m_sDeviceInfo);
    slot_names().refresh(m_songData, *m_pUsbConnect);
    slot_names().attach_backup(run, *info->nand_config, m_songData, *m_pUsbConnect);
    run.set_progress(
        [this](quint64 done, quint64 total)
        {
            // A total of 0 would divide by zero below. Otherwise 3 of 8 million bytes shows 37,
            // and the cap keeps the bar within 100.
            if (total == 0)
                return;
            ui.progressBar->setValue(int(qMin<quint64>(100, done * 100 / total)));
            show_time_left(done, total);
        });
    // Looked up before the run, because a back-up writes its own manifest and afterwards the two
    // cases could not be told apart. It picks the wording after a cancel.
    const bool replacing = QFileInfo::exists(QDir(folder).filePath(SongBackup::kManifestName));
    // A request left over from an earlier transfer would stop this run at once. The flag is
    // cleared again afterwards so that a late Cancel does not reach the next operation.
    m_bCancelTransfer.store(false);
    m_bBackingUpFirst = true;
    m_btnCancelDownload->setEnabled(true);
    // The download's Cancel button is borrowed for the back-up; m_bBackingUpFirst tells its
    // handler which of the two to stop.
    m_btnCancelDownload->show();
    const bool ok = run.backup(folder);
    m_bBackingUpFirst = false;
    m_btnCancelDownload->hide();
    m_bCancelTransfer.store(false);
    ui.progressBar->setValue(0);
    if (ok)
        return true;
    const QString unchanged = tr("The firmware was not updated; the pedal is unchanged.");
    if (run.cancelled() && replacing)
        TUVO::AfxMessageBox(tr("Back-up cancelled: the back-up in the folder is as it was.") + " " +
                            unchanged);
    else if (run.cancelled())
        TUVO::AfxMessageBox(tr("Back-up cancelled: the files written were removed.") + " " +
                            unchanged);
    else
        TUVO::AfxMessageBox(tr("The back-up failed: %1").arg(run.error()) + " " + unchanged);
    return false;
}
