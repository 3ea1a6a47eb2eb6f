// The song side of the main window: the song list and its three commands,
// export (pedal to WAV file), import (WAV file to pedal) and delete.
#include "app/KestrovaQT.h"

#include "app/CImportDialog.h"
#include "app/CWaveformDelegate.h"
#include "app/WaveformPaint.h"
#include "audio/CSongConvert.h"
#include "audio/ExportFormat.h"
#include "device/ModelInfo.h"
#include "library/CSlotNames.h"
#include "library/CSongCache.h"
#include "library/CSongLibrary.h"
#include "song/LooperResultText.h"
#include "util/CEventBase.h"
#include "util/CPrompt.h"
#include "util/TUVO.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QProgressBar>
#include <QLocale>
#include <QSaveFile>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <thread>

namespace
{

const char* const kWavSaveDir = "/Config/WavSaveDir";
const char* const kWavLoadDir = "/Config/WavLoadDir";
const char* const kWavCaption = QT_TRANSLATE_NOOP("KestrovaQT", "Open wav file");
const char* const kExportCaption = QT_TRANSLATE_NOOP("KestrovaQT", "Export the song");
// The export's three formats; the chosen name's suffix decides.
const char* const kExportFilter = QT_TRANSLATE_NOOP(
    "KestrovaQT", "WAV files (*.wav);;FLAC files (*.flac);;AIFF files (*.aif *.aiff)");
// Every kind of file the import reads; the export writes WAV only.
const char* const kAudioFilter = QT_TRANSLATE_NOOP(
    "KestrovaQT",
    "Audio Files(*.wav *.wave *.aif *.aiff *.aifc *.flac *.ogg *.oga *.mp3);;All Files(*)");

// The pedals' own sample rate; every import is converted to it.
const quint32 kSongRate = 46875;

// Runs work (reading and converting audio) on a worker thread while the
// window keeps repainting; its progress moves the bar through the usual
// progress events. Device commands never go there: they stay on this thread.
bool run_beside_gui(QObject* receiver,
                    const std::function<bool(const CSongConvert::Progress&)>& work)
{
    std::atomic<quint64> done{0};
    std::atomic<quint64> total{0};
    std::atomic<bool> finished{false};
    bool ok = false;
    std::thread worker(
        [&]
        {
            ok = work(
                [&](quint64 d, quint64 t)
                {
                    total.store(t);
                    done.store(d);
                });
            finished.store(true);
        });
    quint64 shown = ~quint64(0);
    for (;;)
    {
        const bool last = finished.load();
        const quint64 d = done.load();
        if (d != shown && total.load() != 0)
        {
            shown = d;
            QCoreApplication::postEvent(
                receiver,
                new CEventBase(static_cast<QEvent::Type>(EVENT_TYPE_PROGRESS), d, total.load()));
        }
        TUVO::PeekAndPump();
        if (last)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
    return ok;
}

SSongFormat song_format(const SNandFlashConfig& nand)
{
    return {static_cast<quint16>(nand.channels), nand.sample_rate, nand.frame_size};
}

QString open_failed_text(const QString& path)
{
    return QCoreApplication::translate("KestrovaQT",
                                       "Open file '%1' failed, it may be occupied by other process")
        .arg(QFileInfo(path).fileName());
}

// An export written beside the chosen file under a unique temporary name
// (QSaveFile). The chosen file is replaced only by commit(); destroying an
// uncommitted export removes the temporary file and leaves the chosen path
// as it was. A new file gets the user's usual mode (umask), a replaced one
// keeps its own.
class CExportFile
{
public:
    explicit CExportFile(const QString& target) : m_strTarget(target), m_file(target) {}

    // Shows the standard open-failure message when the chosen file exists
    // but cannot be replaced, or nothing can be written in its folder.
    bool open()
    {
        const QString refused = TUVO::disk_path_error(m_strTarget);
        if (!refused.isEmpty())
        {
            TUVO::AfxMessageBox(refused);
            return false;
        }
        const QFileInfo info(m_strTarget);
        if (info.exists())
        {
            if (!info.isFile())
            {
                TUVO::AfxMessageBox(open_failed_text(m_strTarget));
                return false;
            }
            // Read and write, so that the probe truncates nothing.
            QFile probe;
            if (!TUVO::OpenFile(&probe, m_strTarget, QIODevice::ReadWrite))
                return false;
            probe.close();
        }
        if (!m_file.open(QIODevice::WriteOnly))
        {
            TUVO::AfxMessageBox(open_failed_text(m_strTarget));
            return false;
        }
        return true;
    }

    QSaveFile& file() { return m_file; }

    // True when every byte reached the disk (expectedSize of them unless it
    // is -1) and the file now carries the chosen name.
    bool commit(qint64 expectedSize)
    {
        m_file.flush();
        if (m_file.error() != QFileDevice::NoError ||
            (expectedSize >= 0 && m_file.size() != expectedSize))
        {
            m_file.cancelWriting();
            return false;
        }
        return m_file.commit();
    }

private:
    QString m_strTarget;
    QSaveFile m_file;
};

} // namespace

bool run_conversion_beside_gui(QObject* receiver,
                               const std::function<bool(const CSongConvert::Progress&)>& work)
{
    return run_beside_gui(receiver, work);
}

void KestrovaQT::load_data_from_device()
{
    if (!m_pUsbConnect->is_in_update_mode())
        return;
    const SModelInfo* info = get_model_info(m_pUsbConnect->m_sDeviceInfo.model_id);
    if (info == nullptr || info->id == MODEL_ID_UNKNOWN || info->song_count == 0)
        return;

    // The library knows where each slot's directory was: the list loads with fewer reads.
    slot_names().hint_pages(m_songData);
    if (m_songData.load_song_info() != ACTION_OK)
    {
        TUVO::AfxMessageBox(tr("Load song info failed !"));
        return;
    }
    if (m_sPedalIdentity.key.isEmpty())
        identify_pedal();
    settle_interrupted_slots();
    InitTreeFromMicData();
}

void KestrovaQT::identify_pedal()
{
    CSlotNames& names = slot_names();
    if (!names.library().is_available())
        return;
    const SDeviceInfo& dev = m_pUsbConnect->m_sDeviceInfo;
    const SPedalMatch match =
        names.identify(m_songData, *m_pUsbConnect, dev.model_id,
                       CSongLibrary::pedal_key(dev.model_id, dev.aux_word,
                                               QString::fromStdString(m_connectedPedal.name)));
    m_sPedalIdentity = {match.key, dev.model_id};
    // Several known pedals fit as well, or this one holds nothing to tell
    // by: the user knows; No to each keeps it apart as a new pedal.
    for (const SPedalCandidate& c : match.candidates)
    {
        const QString label = c.pedal.label.isEmpty() ? QString() : tr(" (%1)").arg(c.pedal.label);
        const QString songs =
            c.songs.isEmpty() ? tr("no named songs") : QLocale().createSeparatedList(c.songs);
        if (CPrompt::instance()->question(
                tr("Which pedal is this?"),
                tr("Kestrova cannot tell from its songs which of your pedals this is. Is it the "
                   "pedal%1 last seen on %2, with %3?\n\nNo keeps its songs' names apart, as a "
                   "new pedal.")
                    .arg(label,
                         QLocale().toString(c.pedal.last_seen.toLocalTime(), QLocale::ShortFormat),
                         songs),
                this, CPrompt::ICON_QUESTION, false))
        {
            m_sPedalIdentity.key = c.pedal.key;
            break;
        }
    }
    names.set_pedal(m_sPedalIdentity);
}

void KestrovaQT::InitTreeFromMicData()
{
    qDebug("InitTreeFromMicData");
    update_tree_name(0);
}

CSlotNames& KestrovaQT::slot_names()
{
    if (!m_pSlotNames)
    {
        m_pLibrary = std::make_unique<CSongLibrary>();
        m_pSongCache = std::make_unique<CSongCache>(QString(), CSongCache::limit_from_settings());
        m_pSlotNames = std::make_unique<CSlotNames>(*m_pLibrary, m_pSongCache.get());
    }
    // Until its songs tell which pedal this is, the one of its model seen
    // last stands in (its page hints serve the first load).
    const SDeviceInfo& dev = m_pUsbConnect->m_sDeviceInfo;
    if (m_sPedalIdentity.key.isEmpty() || m_sPedalIdentity.model_id != dev.model_id)
        m_pSlotNames->set_pedal(m_pLibrary->last_seen_pedal(
            dev.model_id, CSongLibrary::pedal_key(dev.model_id, dev.aux_word,
                                                  QString::fromStdString(m_connectedPedal.name))));
    else
        m_pSlotNames->set_pedal(m_sPedalIdentity);
    return *m_pSlotNames;
}

void KestrovaQT::show_library_error()
{
    if (!m_pSlotNames)
        return;
    const QString error = m_pSlotNames->unreported_error();
    if (error.isEmpty())
        return;
    // A damaged library with a good copy kept: going back to it brings the
    // names back; the damaged file stays beside it.
    const QString copy = m_pLibrary->newest_good_copy();
    if (m_pLibrary->is_available() || copy.isEmpty())
    {
        TUVO::AfxMessageBox(error);
        return;
    }
    if (!CPrompt::instance()->question(tr("Song library"),
                                       error + "\n\n" + tr("Go back to that copy now?"), this,
                                       CPrompt::ICON_QUESTION, true))
        return;
    if (!m_pLibrary->restore_copy(copy))
    {
        TUVO::AfxMessageBox(m_pLibrary->error());
        return;
    }
    // Names and outlines from the copy; the list is drawn again with them.
    if (m_songData.get_song_count() > 0)
        update_tree_name(ui.m_lstSong->currentRow());
}

void KestrovaQT::update_tree_name(int row)
{
    QListWidget* list = ui.m_lstSong;
    list->clear();
    const unsigned int count = m_songData.get_song_count();
    const SModelInfo* info = get_model_info(m_pUsbConnect->m_sDeviceInfo.model_id);
    // Every caller has just loaded the song list: the names are looked up anew.
    CSlotNames* names = nullptr;
    if (count > 0 && info != nullptr && info->nand_config != nullptr)
    {
        names = &slot_names();
        names->refresh(m_songData, *m_pUsbConnect);
    }
    for (unsigned int i = 0; i < count; ++i)
    {
        const QString text = names ? names->list_text(i, *info->nand_config)
                             : m_songData.is_file_exist(i)
                                 ? m_songData.get_name(i)
                                 : tr("Song %1 -- (Empty)").arg(i + 1, 3, 10, QLatin1Char('0'));
        auto* item = new QListWidgetItem(m_songData.is_file_exist(i) ? m_iconTone : m_iconToneNone,
                                         text, list);
        // The outline the library keeps of the slot's song; never read anew.
        const SSlotName slotName = names ? names->entries().value(int(i)) : SSlotName();
        if (slotName.used && slotName.match != SLOT_UNKNOWN && !slotName.peaks.is_empty())
            item->setData(CWaveformDelegate::kPeaksRole, QVariant::fromValue(slotName.peaks));
    }
    show_library_error();
    update_backup_first_box();
    if (row < 0 || row >= list->count())
        return;
    list->setCurrentRow(row);
    select_tree_item(row);
}

void KestrovaQT::report(ELooperActionResult result)
{
    TUVO::AfxMessageBox(looper_result_text(result));
}

void KestrovaQT::OnUploadSong()
{
    if (m_eWorkState != WS_IDLE || m_nSelectedSong < 0)
        return;
    const unsigned int slot = static_cast<unsigned int>(m_nSelectedSong);
    if (!m_songData.is_file_exist(slot))
        return;
    const SModelInfo* info = get_model_info(m_pUsbConnect->m_sDeviceInfo.model_id);
    if (info == nullptr || info->nand_config == nullptr)
        return;

    const QString proposed =
        read_config(kWavSaveDir) + QString::asprintf("./Song %.3d", int(slot + 1));
    QString path =
        CPrompt::instance()->save_file_name(this, tr(kExportCaption), proposed, tr(kExportFilter));
    if (path.isEmpty())
        return;
    // A name typed without an extension still makes a file players know.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".wav");

    // The chosen file is replaced only once the song was read and saved
    // whole: a failed read must not cost the user an existing file.
    CExportFile out(path);
    if (!out.open())
        return;
    write_config(kWavSaveDir, TUVO::get_folder_from_path(path));

    const unsigned int length = m_songData.get_file_length(slot);
    unsigned char* buffer = new (std::nothrow) unsigned char[length ? length : 1];
    if (buffer == nullptr)
    {
        TUVO::AfxMessageBox(tr("Not enough memory to read the song."));
        return;
    }

    begin_work_state(WS_UPLOAD_SONG);
    const ELooperActionResult result = m_songData.read_file(slot, buffer, length, this);
    bool saved = true;
    if (result == LOOPER_CANCELLED)
    {
        // The temporary file goes with out: nothing is left behind.
        delete[] buffer;
        TUVO::AfxMessageBox(tr("Cancelled: no file was written."));
        end_work_state();
        return;
    }
    if (result == ACTION_OK)
    {
        // The last page posts no progress; a bar left short of the end reads
        // as "almost" although the whole song is in. It stays full while the
        // song is converted (a second or two): a bar that starts again from
        // nothing would read as a second transfer.
        ui.progressBar->setValue(100);
        slot_names().record_read(slot, buffer, length, *info->nand_config, m_songData,
                                 *m_pUsbConnect, QFileInfo(path).completeBaseName());
        show_library_error();
        const SSongFormat format = song_format(*info->nand_config);
        const EExportFormat fileFormat = ExportFormat::for_path(path);
        QString error;
        const bool converted = run_beside_gui(
            this,
            [&](const CSongConvert::Progress&)
            {
                return ExportFormat::write_song(buffer, length, format, fileFormat, out.file(),
                                                error, QFileInfo(path).absolutePath());
            });
        delete[] buffer;
        buffer = nullptr;
        if (converted && m_bCancelTransfer.load())
        {
            TUVO::AfxMessageBox(tr("Cancelled: no file was written."));
            end_work_state();
            return;
        }
        if (!converted || !out.commit(ExportFormat::expected_size(fileFormat, length, format)))
        {
            TUVO::AfxMessageBox(converted || out.file().error() != QFileDevice::NoError
                                    ? tr("Write file '%1' failed, the disk may be full")
                                          .arg(QFileInfo(path).fileName())
                                    : error);
            saved = false;
        }
    }
    delete[] buffer;

    if (result != ACTION_OK || saved)
        report(result);
    end_work_state();
}

void KestrovaQT::OnDownloadSong()
{
    if (m_eWorkState != WS_IDLE || m_nSelectedSong < 0 ||
        static_cast<unsigned int>(m_nSelectedSong) >= m_songData.get_song_count())
        return;
    const unsigned int slot = static_cast<unsigned int>(m_nSelectedSong);

    // Said before the user picks a file: the store would refuse the write.
    if (m_pUsbConnect->is_in_update_mode() && !m_songData.is_load_complete())
    {
        report(LOOPER_WRITE_REFUSED);
        return;
    }

    if (m_songData.is_file_exist(slot))
    {
        QListWidgetItem* item = ui.m_lstSong->item(m_nSelectedSong);
        const QString name = item ? item->text() : m_songData.get_name(slot);
        if (!CPrompt::instance()->question(
                tr("Overwrite warning"),
                tr("'%1' already exist, continue to overwrite the song?").arg(name), nullptr,
                CPrompt::ICON_INFORMATION, false))
            return;
    }

    const QString path = CPrompt::instance()->open_file_name(
        this, tr(kWavCaption), read_config(kWavLoadDir), tr(kAudioFilter));
    if (path.isEmpty())
        return;

    const SModelInfo* info = get_model_info(m_pUsbConnect->m_sDeviceInfo.model_id);
    if (info == nullptr || info->nand_config == nullptr)
        return;
    const SNandFlashConfig& nand = *info->nand_config;
    write_config(kWavLoadDir, TUVO::get_folder_from_path(path));
    const SSongFormat format{static_cast<quint16>(nand.channels), kSongRate, nand.frame_size};
    const quint64 maxBytes =
        quint64(nand.max_song_blocks) * nand.pages_per_block * nand.page_data_size;

    // The file's waveform and the shaping; the options are remembered there.
    SShapingOptions shaping;
    {
        CImportDialog dialog(path, format, maxBytes, this);
        // Play plays the shaped result, as the pedal will hold it.
        connect(&dialog, &CImportDialog::preview_requested, this,
                [this](const QString& file, const SShapingOptions& options)
                { preview_file(file, options); });
        connect(this, &KestrovaQT::preview_position_changed, &dialog,
                [&dialog](qint64 frame, qint64) { dialog.set_play_position(frame); });
        const bool accepted = CPrompt::instance()->dialog(&dialog);
        // The file's preview ends with its dialog.
        stop_preview();
        if (!accepted)
            return;
        shaping = dialog.options();
    }

    begin_work_state(WS_DOWNLOAD_SONG);
    // A file nothing can read, or one too long for the slot, is refused
    // with the reason; the slot keeps its song.
    QString error;
    SShapingReport shaped;
    if (!run_beside_gui(this,
                        [&](const CSongConvert::Progress& progress)
                        {
                            return CSongConvert::import_file(path, format, maxBytes, m_wave, error,
                                                             progress, &shaping, &shaped);
                        }))
    {
        TUVO::AfxMessageBox(error);
        m_wave.BuildFormat(1, 12000, 16);
        end_work_state();
        return;
    }
    // A song of no frames has no sound form on the pedal; the slot keeps its song.
    if (m_wave.GetBufferLength() == 0)
    {
        TUVO::AfxMessageBox(tr("Wave file '%1' holds no audio, nothing was imported").arg(path));
        end_work_state();
        return;
    }

    const bool hadSong = m_songData.is_file_exist(slot);
    const ELooperActionResult result =
        m_bCancelTransfer.load()
            ? LOOPER_CANCELLED
            : m_songData.write_file(slot, m_wave.GetBuffer(), m_wave.GetBufferLength(), this);
    if (result == LOOPER_CANCELLED)
    {
        m_wave.BuildFormat(1, 12000, 16);
        TUVO::AfxMessageBox(cancelled_import_text(slot, hadSong));
        update_tree_name(static_cast<int>(slot));
        end_work_state();
        return;
    }
    // The list must not show slots the reload could not read as empty
    // without saying so.
    const bool reloaded = m_songData.load_song_info() == ACTION_OK;
    // The slot's new directory, read back, is kept with the song, and the
    // tempo it was fitted to.
    const double tempo = shaping.bpm > 0 ? CSongShaper::loop_tempo(shaped.frames, shaping.bars,
                                                                   shaping.beats, kSongRate)
                                         : 0.0;
    if (result == ACTION_OK && reloaded)
        slot_names().record_written(slot, m_wave.GetBuffer(), m_wave.GetBufferLength(), nand,
                                    m_songData, *m_pUsbConnect, QFileInfo(path).completeBaseName(),
                                    QFileInfo(path).absoluteFilePath(), tempo, shaping.bars);
    // The working clip would otherwise hold the whole song until the next import.
    m_wave.BuildFormat(1, 12000, 16);
    report(result);
    if (!reloaded)
        TUVO::AfxMessageBox(tr("Load song info failed !"));
    update_tree_name(static_cast<int>(slot));
    end_work_state();
}

void KestrovaQT::OnDeleteSong()
{
    if (m_eWorkState != WS_IDLE || m_nSelectedSong < 0)
        return;
    const unsigned int slot = static_cast<unsigned int>(m_nSelectedSong);
    if (!m_songData.is_file_exist(slot))
        return;

    QListWidgetItem* item = ui.m_lstSong->item(m_nSelectedSong);
    const QString name = item ? item->text() : m_songData.get_name(slot);
    if (!CPrompt::instance()->question(tr("Delete"), tr("Continue to delete song '%1' ?").arg(name),
                                       nullptr, CPrompt::ICON_INFORMATION, false))
        return;

    ELooperActionResult result = m_songData.delete_file(slot);
    if (result != ACTION_OK)
    {
        report(result);
        // The erase may have happened although its answer was lost or said
        // failure; the list and the store must show what the pedal holds.
        if (m_songData.load_song_info() != ACTION_OK)
            TUVO::AfxMessageBox(tr("Load song info failed !"));
        update_tree_name(static_cast<int>(slot));
        return;
    }
    slot_names().forget(slot);
    result = m_songData.load_song_info();
    if (result != ACTION_OK)
    {
        report(result);
        return;
    }
    update_tree_name(static_cast<int>(slot));
}

void KestrovaQT::OnRenameSong()
{
    if (m_eWorkState != WS_IDLE || m_nSelectedSong < 0 ||
        static_cast<unsigned int>(m_nSelectedSong) >= m_songData.get_song_count())
        return;
    const unsigned int slot = static_cast<unsigned int>(m_nSelectedSong);
    const SModelInfo* info = get_model_info(m_pUsbConnect->m_sDeviceInfo.model_id);
    if (!m_songData.is_file_exist(slot) || info == nullptr || info->nand_config == nullptr ||
        !m_pSlotNames)
        return;
    // The list's names are those of the last load; nothing is asked of the pedal.
    const SSlotName& shown = m_pSlotNames->entries().value(int(slot));
    QString name = shown.match == SLOT_UNKNOWN ? QString() : shown.song.name;
    if (!CPrompt::instance()->text(this, tr("Rename"),
                                   tr("Name of the song in slot %1:").arg(slot + 1), name))
        return;
    QString error;
    if (!m_pSlotNames->rename(slot, name, *info->nand_config, m_songData, *m_pUsbConnect, error))
    {
        TUVO::AfxMessageBox(error);
        return;
    }
    if (QListWidgetItem* item = ui.m_lstSong->item(int(slot)))
        item->setText(m_pSlotNames->list_text(slot, *info->nand_config));
}
