// The window's loop preview: Space on the song list plays the selected slot
// round and round as the pedal plays it (from the library's cache when it
// holds the song, else read first), a file (held over a slot while dragged,
// or from the import dialog) is played as its import would leave it, and
// the output is chosen below the song buttons.
#include "app/KestrovaQT.h"

#include "audio/CLoopPlayer.h"
#include "audio/ShapingSettings.h"
#include "device/ModelInfo.h"
#include "library/CSlotNames.h"
#include "library/CSongCache.h"
#include "util/CSettings.h"
#include "util/TUVO.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QDragMoveEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <new>

namespace
{
// The pedals' own rate, for a file previewed while no pedal is there.
const quint32 kPedalRate = 46875;
// Cursor updates while playing.
const int kTickMs = 40;
// An output left silent this long is let go, so the device is free for
// other programs; the next preview opens it again.
const int kReleaseMs = 60000;

// Space on the song list, kept apart from the window's own filter.
class CPreviewKeys : public QObject
{
public:
    explicit CPreviewKeys(std::function<void()> toggle, QObject* parent)
        : QObject(parent), m_fnToggle(std::move(toggle))
    {
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress)
        {
            const auto* key = static_cast<QKeyEvent*>(e);
            if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier)
            {
                if (!key->isAutoRepeat())
                    m_fnToggle();
                return true;
            }
        }
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void()> m_fnToggle;
};

// Asks the audio systems for their outputs only when the list is opened:
// asking costs each a client or a device probe.
class CPreviewOutputBox : public QComboBox
{
public:
    using QComboBox::QComboBox;
    std::function<void()> before_popup;

    void showPopup() override
    {
        if (before_popup)
            before_popup();
        QComboBox::showPopup();
    }
};

// A single file held still over a slot of the list for a moment is
// previewed as its import would leave it; leaving or dropping stops it.
// Watches only: the window's own filter still accepts or refuses the drag.
class CPreviewDragWatch : public QObject
{
public:
    static const int kHoverMs = 700;

    CPreviewDragWatch(KestrovaQT* window, QListWidget* list)
        : QObject(list), m_pWindow(window), m_pList(list)
    {
        m_hover.setSingleShot(true);
        m_hover.setInterval(kHoverMs);
        connect(&m_hover, &QTimer::timeout, this,
                [this]() { m_pWindow->preview_file(m_strFile, read_shaping_settings(), true); });
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        switch (e->type())
        {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        {
            const auto* drag = static_cast<QDragMoveEvent*>(e);
            const QString file = single_file(drag->mimeData());
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
            const QPoint at = drag->position().toPoint();
#else
            const QPoint at = drag->pos();
#endif
            if (file.isEmpty() || m_pList->indexAt(at).row() < 0)
                leave();
            else if (file != m_strFile)
            {
                leave();
                m_strFile = file;
                m_hover.start();
            }
            break;
        }
        case QEvent::DragLeave:
        case QEvent::Drop:
            leave();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    static QString single_file(const QMimeData* mime)
    {
        if (mime == nullptr || !mime->hasUrls() || mime->urls().size() != 1)
            return QString();
        const QString path = mime->urls().first().toLocalFile();
        return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
    }

    void leave()
    {
        m_hover.stop();
        if (!m_strFile.isEmpty() && m_pWindow->is_previewing() && m_pWindow->previewed_slot() < 0)
            m_pWindow->stop_preview();
        m_strFile.clear();
    }

    KestrovaQT* m_pWindow;
    QListWidget* m_pList;
    QTimer m_hover;
    QString m_strFile;
};

QString output_text(const SOutputDevice& output)
{
    if (output.api.isEmpty() && output.name.isEmpty())
        return KestrovaQT::tr("Default output");
    if (output.name.isEmpty())
        return KestrovaQT::tr("%1: default output").arg(output.api);
    return KestrovaQT::tr("%1: %2").arg(output.api, output.name);
}

// The pedal's 24-bit little-endian frames as floats (a trailing partial
// frame is dropped).
std::vector<float> samples_of(const unsigned char* bytes, size_t length)
{
    std::vector<float> samples(length / 3);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const unsigned char* p = bytes + 3 * i;
        qint32 v = qint32(quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16);
        if (v & 0x800000)
            v -= 0x1000000;
        samples[i] = float(v) / 8388608.0f;
    }
    return samples;
}
} // namespace

void KestrovaQT::init_preview_ctrls()
{
    ui.m_lstSong->installEventFilter(
        new CPreviewKeys([this]() { OnPreviewToggle(); }, ui.m_lstSong));
    ui.m_lstSong->viewport()->installEventFilter(new CPreviewDragWatch(this, ui.m_lstSong));

    // Below the Cancel button's place, on free ground of the page.
    const QRect group = ui.groupBox->geometry();
    auto* frame = new QGroupBox(tr("Preview output (Space plays the selected song)"), ui.song);
    frame->setObjectName(QStringLiteral("m_groupPreview"));
    frame->setGeometry(group.x(), group.bottom() + 68, group.width(), 62);
    auto* box = new CPreviewOutputBox(frame);
    m_comPreviewOutput = box;
    box->setObjectName(QStringLiteral("m_comPreviewOutput"));
    auto* layout = new QVBoxLayout(frame);
    layout->addWidget(box);
    // As tall as its title and box need, or the box is squashed on large
    // fonts and scales.
    frame->resize(frame->width(), qMax(62, frame->sizeHint().height()));
    box->setToolTip(tr("Where Space on the song list plays the selected song"));
    box->setAccessibleName(tr("Preview output"));
    box->addItem(output_text({}), QString());
    const SOutputDevice saved = CLoopPlayer::output_from_settings();
    if (!saved.to_setting().isEmpty())
    {
        box->addItem(output_text(saved), saved.to_setting());
        box->setCurrentIndex(1);
    }
    box->before_popup = [box]()
    {
        const QString current = box->currentData().toString();
        const QSignalBlocker quiet(box);
        while (box->count() > 1)
            box->removeItem(1);
        for (const SOutputDevice& output : CLoopPlayer::list_outputs())
            box->addItem(output_text(output), output.to_setting());
        int at = box->findData(current);
        if (at < 0)
        {
            // Kept, so opening the list does not change the choice.
            box->addItem(output_text(SOutputDevice::from_setting(current)), current);
            at = box->count() - 1;
        }
        box->setCurrentIndex(at);
    };
    connect(box, QOverload<int>::of(&QComboBox::activated), this,
            &KestrovaQT::OnPreviewOutputChosen);

    m_pPreviewTick = new QTimer(this);
    m_pPreviewTick->setInterval(kTickMs);
    connect(m_pPreviewTick, &QTimer::timeout, this, &KestrovaQT::OnPreviewTick);
    m_pPreviewRelease = new QTimer(this);
    m_pPreviewRelease->setSingleShot(true);
    m_pPreviewRelease->setInterval(kReleaseMs);
    connect(m_pPreviewRelease, &QTimer::timeout, this,
            [this]()
            {
                if (m_pPlayer && !m_pPlayer->is_playing())
                    m_pPlayer->close();
            });
}

void KestrovaQT::OnPreviewOutputChosen(int index)
{
    const QString chosen = m_comPreviewOutput->itemData(index).toString();
    if (chosen == CSettings::read(CLoopPlayer::kDeviceKey))
        return;
    CSettings::write(CLoopPlayer::kDeviceKey, chosen);
    // The next preview opens the new output.
    stop_preview();
    if (m_pPlayer)
        m_pPlayer->close();
}

void KestrovaQT::OnPreviewToggle()
{
    if (is_previewing())
        stop_preview();
    else if (m_nSelectedSong >= 0)
        preview_slot(m_nSelectedSong);
}

bool KestrovaQT::is_previewing() const
{
    return m_pPlayer && m_pPlayer->is_playing();
}

qint64 KestrovaQT::preview_position() const
{
    return is_previewing() ? qint64(m_pPlayer->position()) : -1;
}

bool KestrovaQT::preview_slot(int row)
{
    if (m_eWorkState != WS_IDLE || m_bPreviewBusy || row < 0 ||
        unsigned(row) >= m_songData.get_song_count())
        return false;
    const unsigned int slot = unsigned(row);
    const SModelInfo* info = get_model_info(m_pUsbConnect->m_sDeviceInfo.model_id);
    if (!m_songData.is_file_exist(slot) || info == nullptr || info->nand_config == nullptr)
        return false;
    const SNandFlashConfig& nand = *info->nand_config;
    const quint32 length = m_songData.get_file_length(slot);
    stop_preview();

    // The library's copy, when it is sure the slot holds that song.
    QByteArray bytes;
    CSlotNames& names = slot_names();
    if (slot < unsigned(names.entries().size()) && m_pSongCache)
    {
        const SSlotName& entry = names.entries()[int(slot)];
        if (entry.match != SLOT_KNOWN || entry.bytes != length ||
            !m_pSongCache->get(entry.song.sha256, bytes) || quint32(bytes.size()) != length)
            bytes.clear();
    }
    if (bytes.isEmpty())
    {
        // Read as an export reads it, with the bar and Cancel; the song
        // then goes into the cache, so the next preview needs no read.
        unsigned char* buffer = new (std::nothrow) unsigned char[length ? length : 1];
        if (buffer == nullptr)
        {
            TUVO::AfxMessageBox(tr("Not enough memory to read the song."));
            return false;
        }
        begin_work_state(WS_UPLOAD_SONG);
        const ELooperActionResult result = m_songData.read_file(slot, buffer, length, this);
        if (result == ACTION_OK)
        {
            ui.progressBar->setValue(100);
            slot_names().record_read(slot, buffer, length, nand, m_songData, *m_pUsbConnect);
            bytes = QByteArray(reinterpret_cast<const char*>(buffer), int(length));
        }
        delete[] buffer;
        end_work_state();
        show_library_error();
        if (result == LOOPER_CANCELLED)
            return false;
        if (result != ACTION_OK)
        {
            report(result);
            return false;
        }
    }
    const unsigned channels = nand.channels == 1 ? 1 : 2;
    const size_t whole = size_t(bytes.size()) / (3 * channels) * (3 * channels);
    return play_preview(
        samples_of(reinterpret_cast<const unsigned char*>(bytes.constData()), whole), channels,
        nand.sample_rate, int(slot));
}

bool KestrovaQT::preview_file(const QString& path, const SShapingOptions& shaping, bool quiet)
{
    if (m_eWorkState != WS_IDLE || m_bPreviewBusy)
        return false;
    stop_preview();
    // The connected pedal's format; a stereo pedal's when none is there.
    SSongFormat format{2, kPedalRate, 0};
    quint64 maxBytes = CLoopPlayer::kMaxFrames * 3 * format.channels;
    const SModelInfo* info = get_model_info(m_pUsbConnect->m_sDeviceInfo.model_id);
    if (m_pUsbConnect->is_in_update_mode() && info != nullptr && info->nand_config != nullptr)
    {
        const SNandFlashConfig& nand = *info->nand_config;
        format = {quint16(nand.channels), kPedalRate, nand.frame_size};
        maxBytes = quint64(nand.max_song_blocks) * nand.pages_per_block * nand.page_data_size;
    }
    m_bPreviewBusy = true;
    CWave wave;
    QString error;
    const bool converted = run_conversion_beside_gui(
        this,
        [&](const CSongConvert::Progress& progress)
        {
            return CSongConvert::import_file(path, format, maxBytes, wave, error, progress,
                                             shaping.is_off() ? nullptr : &shaping);
        });
    m_bPreviewBusy = false;
    if (!converted)
    {
        if (!quiet)
            TUVO::AfxMessageBox(error);
        return false;
    }
    // A transfer begun while the file was converted has the link now.
    if (m_eWorkState != WS_IDLE)
        return false;
    const unsigned channels = wave.GetFormat().nChannels == 1 ? 1 : 2;
    const size_t whole = size_t(wave.GetBufferLength()) / (3 * channels) * (3 * channels);
    if (whole == 0)
    {
        if (!quiet)
            TUVO::AfxMessageBox(tr("'%1' holds no audio to play.").arg(QFileInfo(path).fileName()));
        return false;
    }
    return play_preview(samples_of(wave.GetBuffer(), whole), channels,
                        wave.GetFormat().nSamplesPerSec, -1, quiet);
}

bool KestrovaQT::play_preview(std::vector<float> samples, unsigned channels, quint32 rate, int slot,
                              bool quiet)
{
    if (!m_pPlayer)
        m_pPlayer = std::make_unique<CLoopPlayer>();
    QString error;
    if (!m_pPlayer->play(std::move(samples), channels, rate, CLoopPlayer::output_from_settings(),
                         error))
    {
        if (!quiet)
            TUVO::AfxMessageBox(error);
        return false;
    }
    m_nPreviewSlot = slot;
    m_pPreviewRelease->stop();
    m_pPreviewTick->start();
    emit preview_started(slot);
    return true;
}

void KestrovaQT::stop_preview()
{
    if (!m_pPlayer || !m_pPreviewTick || !m_pPreviewTick->isActive())
        return;
    m_pPlayer->stop();
    m_pPreviewTick->stop();
    m_nPreviewSlot = -1;
    m_pPreviewRelease->start();
    emit preview_stopped();
}

void KestrovaQT::OnPreviewTick()
{
    if (!is_previewing())
    {
        // The output went away under the song (its server ended).
        m_pPreviewTick->stop();
        m_nPreviewSlot = -1;
        m_pPlayer->close();
        emit preview_stopped();
        TUVO::AfxMessageBox(tr("The preview stopped: the audio output went away."));
        return;
    }
    emit preview_position_changed(qint64(m_pPlayer->position()), qint64(m_pPlayer->frames()));
}
