// The window's loop preview against a virtual pedal and a private JACK
// server running at the pedal's rate: Space plays the selected slot from
// the library's cache without a read (or reads it first), Space stops, a
// transfer stops it, a file plays as its import would leave it, and a
// missing output is said. What reaches the recording client is compared
// with the song's own samples.
#include "WindowBed.h"
#include "app/KestrovaQT.h"
#include "audio/CLoopPlayer.h"
#include "audio/CSongConvert.h"
#include "audio/CWave.h"
#include "audio/tests/JackCapture.h"
#include "device/ModelInfo.h"
#include "device/tests/LoadTolerance.h"
#include "library/CSongCache.h"
#include "library/CSongLibrary.h"
#include "util/CScriptedPrompt.h"
#include "util/CSettings.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"
#include "virtual_pedal/SVirtualPedalConfig.h"
#include "SkipReport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace
{
const unsigned int kPulseTrack = 10002;
const unsigned kRate = 46875;

// The pedal's 24-bit frames of the song, as floats on both sides.
struct SSong
{
    std::vector<float> left, right;
};

SSong song_of(const CWave& wave)
{
    SSong song;
    const unsigned channels = wave.GetFormat().nChannels;
    const unsigned char* p = wave.GetBuffer();
    for (quint32 i = 0; i < wave.GetBufferLength() / 3; ++i)
    {
        qint32 v =
            qint32(quint32(p[3 * i]) | quint32(p[3 * i + 1]) << 8 | quint32(p[3 * i + 2]) << 16);
        if (v & 0x800000)
            v -= 0x1000000;
        const float x = float(v) / 8388608.0f;
        if (i % channels == 0)
            song.left.push_back(x);
        if (i % channels == channels - 1)
            song.right.push_back(x);
    }
    return song;
}
} // namespace

class TestWindowPreview : public CWindowBed
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void space_plays_the_cached_song_and_stops();
    void uncached_song_is_read_first();
    void transfer_stops_the_preview();
    void file_plays_as_its_import();
    void missing_output_is_said();
    void chosen_output_is_kept();
    void file_held_over_a_slot_plays();

private:
    void import_to(int row, const QString& path);
    // The pedal's song of a file, converted as the window's import does.
    SSong expected_song(const QString& path, const SShapingOptions* shaping = nullptr);
    // Records until several turns of the song have come, then checks that
    // they are the song, frame after frame, across its seams.
    void check_heard(CJackCapture& capture, const SSong& song);
    void press_space() { QTest::keyClick(m_pWindow->form().m_lstSong, Qt::Key_Space); }

    CPrivateJack m_jack;
    std::unique_ptr<CJackCapture> m_pCapture;
};

void TestWindowPreview::initTestCase()
{
    START_PRIVATE_JACK(m_jack, kRate, 256);
}

void TestWindowPreview::init()
{
    set_up();
    CSettings::write(CLoopPlayer::kDeviceKey, QString("jack:") + CJackCapture::kName);
    // Three turns of a second-long song, and room for the start.
    m_pCapture.reset(new CJackCapture(4 * kRate));
    QVERIFY(m_pCapture->open());
    start_window();
}

void TestWindowPreview::cleanup()
{
    m_pWindow.reset();
    m_pCapture.reset();
    tear_down();
}

void TestWindowPreview::import_to(int row, const QString& path)
{
    m_pWindow->form().m_lstSong->setCurrentRow(row);
    m_prompt.answer_yes();
    m_prompt.answer_file(path);
    m_pWindow->form().m_btnDownload->click();
    QCOMPARE(m_prompt.texts().last(), QString("Successful !"));
    m_prompt.clear();
}

SSong TestWindowPreview::expected_song(const QString& path, const SShapingOptions* shaping)
{
    const SNandFlashConfig& nand = *get_model_info(kPulseTrack)->nand_config;
    const SSongFormat format{quint16(nand.channels), kRate, nand.frame_size};
    const quint64 maxBytes =
        quint64(nand.max_song_blocks) * nand.pages_per_block * nand.page_data_size;
    CWave wave;
    QString error;
    if (!CSongConvert::import_file(path, format, maxBytes, wave, error, {}, shaping))
        qWarning() << error;
    return song_of(wave);
}

void TestWindowPreview::check_heard(CJackCapture& capture, const SSong& song)
{
    QVERIFY(!song.left.empty());
    QTRY_VERIFY_WITH_TIMEOUT(capture.full(), 30000);
    size_t start = 0;
    while (start < capture.frames() && capture.at(start, 0) == 0.0f && capture.at(start, 1) == 0.0f)
        ++start;
    const size_t n = song.left.size();
    QVERIFY2(capture.frames() - start > 2 * n, "fewer than two turns heard");
    // Where in the song the recording begins: the output may have been
    // connected after its first period.
    const size_t window = 64;
    size_t offset = 0;
    for (; offset < n; ++offset)
    {
        size_t i = 0;
        while (i < window && capture.at(start + i, 0) == song.left[(offset + i) % n])
            ++i;
        if (i == window)
            break;
    }
    QVERIFY2(offset < n, "the song's samples were not heard");
    for (size_t i = 0; start + i < capture.frames(); ++i)
    {
        const size_t f = (offset + i) % n;
        if (capture.at(start + i, 0) != song.left[f] || capture.at(start + i, 1) != song.right[f])
            QFAIL(qPrintable(QString("heard frame %1 is not song frame %2").arg(i).arg(f)));
    }
}

void TestWindowPreview::space_plays_the_cached_song_and_stops()
{
    // An export leaves the song in the library's cache.
    const QString path = wav("Riff.wav", 1.0, 440);
    import_to(0, path);
    m_pWindow->form().m_lstSong->setCurrentRow(0);
    m_prompt.answer_file(m_pDir->filePath("out.wav"));
    m_pWindow->form().m_btnUpload->click();
    QCOMPARE(m_prompt.texts().last(), QString("Successful !"));
    m_prompt.clear();
    m_pPedal->reset_counters();
    QSignalSpy positions(m_pWindow.get(), &KestrovaQT::preview_position_changed);
    QSignalSpy stopped(m_pWindow.get(), &KestrovaQT::preview_stopped);

    m_pWindow->form().m_lstSong->setCurrentRow(0);
    m_pCapture->arm();
    press_space();
    QVERIFY(m_pWindow->is_previewing());
    QCOMPARE(m_pWindow->previewed_slot(), 0);
    const SSong song = expected_song(path);
    check_heard(*m_pCapture, song);
    // The library's copy: not one read over the link.
    QCOMPARE(m_pPedal->commands(CVirtualPedal::CMD_READ), 0u);
    QTRY_VERIFY(!positions.isEmpty());
    QCOMPARE(positions.last().at(1).toLongLong(), qint64(song.left.size()));
    QVERIFY(m_pWindow->preview_position() >= 0);

    press_space();
    QVERIFY(!m_pWindow->is_previewing());
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(m_pWindow->preview_position(), qint64(-1));
    QVERIFY(m_prompt.texts().isEmpty());
}

void TestWindowPreview::uncached_song_is_read_first()
{
    const QString path = wav("Pad.wav", 1.0, 330);
    import_to(1, path);
    QDir(CSongCache::default_folder()).removeRecursively();
    m_pPedal->reset_counters();

    m_pWindow->form().m_lstSong->setCurrentRow(1);
    m_pCapture->arm();
    press_space();
    QVERIFY(m_pWindow->is_previewing());
    QVERIFY(m_pPedal->commands(CVirtualPedal::CMD_READ) > 0);
    check_heard(*m_pCapture, expected_song(path));

    // Read once: it is in the cache now.
    press_space();
    m_pPedal->reset_counters();
    press_space();
    QVERIFY(m_pWindow->is_previewing());
    QCOMPARE(m_pPedal->commands(CVirtualPedal::CMD_READ), 0u);
    QVERIFY(m_prompt.texts().isEmpty());
}

void TestWindowPreview::transfer_stops_the_preview()
{
    import_to(0, wav("Loop.wav", 1.0, 220));
    m_pWindow->form().m_lstSong->setCurrentRow(0);
    press_space();
    QVERIFY(m_pWindow->is_previewing());

    // Stopped as the export begins, before its first read.
    m_pPedal->reset_counters();
    unsigned readsWhenStopped = ~0u;
    connect(m_pWindow.get(), &KestrovaQT::preview_stopped, this,
            [&]() { readsWhenStopped = m_pPedal->commands(CVirtualPedal::CMD_READ); });
    m_prompt.answer_file(m_pDir->filePath("out.wav"));
    m_pWindow->form().m_btnUpload->click();
    QCOMPARE(m_prompt.texts().last(), QString("Successful !"));
    QCOMPARE(readsWhenStopped, 0u);
    QVERIFY(m_pPedal->commands(CVirtualPedal::CMD_READ) > 0);
    QVERIFY(!m_pWindow->is_previewing());
}

void TestWindowPreview::file_plays_as_its_import()
{
    // Shaped as the import would shape it: what plays is what the pedal
    // would hold, not the file.
    const QString path = wav("Take.wav", 1.2, 550);
    SShapingOptions shaping;
    shaping.gain = SHAPING_GAIN_PEAK;
    shaping.gain_level = -1.0;
    shaping.fade_in_ms = 100;
    shaping.seam_ms = 20;
    m_pCapture->arm();
    QVERIFY(m_pWindow->preview_file(path, shaping));
    QCOMPARE(m_pWindow->previewed_slot(), -1);
    const SSong shaped = expected_song(path, &shaping);
    QVERIFY(shaped.left != expected_song(path).left);
    check_heard(*m_pCapture, shaped);
    m_pWindow->stop_preview();
    QVERIFY(m_prompt.texts().isEmpty());
}

void TestWindowPreview::missing_output_is_said()
{
    import_to(0, wav("Riff.wav", 0.5, 440));
    CSettings::write(CLoopPlayer::kDeviceKey, "jack:no-such-output");
    m_pWindow->form().m_lstSong->setCurrentRow(0);
    press_space();
    QVERIFY(!m_pWindow->is_previewing());
    QCOMPARE(m_prompt.texts(),
             QStringList{"The audio output \"no-such-output\" was not found on Jack: is it plugged "
                         "in, and its sound server running? Choose another preview output."});
}

void TestWindowPreview::chosen_output_is_kept()
{
    // The kept choice is shown without asking the audio systems; opening
    // the list asks them, and a choice is written for the next start.
    QComboBox* box = m_pWindow->preview_output_box();
    QCOMPARE(box->currentText(), QString("jack: kestrova-capture"));
    CSettings::write(CLoopPlayer::kDeviceKey, QString());
    start_window();
    box = m_pWindow->preview_output_box();
    QCOMPARE(box->count(), 1);
    QCOMPARE(box->currentText(), QString("Default output"));
    box->showPopup();
    box->hidePopup();
    const int capture = box->findData(QString("jack:") + CJackCapture::kName);
    QVERIFY(capture > 0);
    QCOMPARE(box->currentIndex(), 0);
    box->setCurrentIndex(capture);
    emit box->activated(capture);
    QCOMPARE(CSettings::read(CLoopPlayer::kDeviceKey), QString("jack:kestrova-capture"));
}

void TestWindowPreview::file_held_over_a_slot_plays()
{
    const QString path = wav("Dragged.wav", 1.0, 660);
    QWidget* viewport = m_pWindow->form().m_lstSong->viewport();
    const QPoint onSlot =
        m_pWindow->form().m_lstSong->visualItemRect(m_pWindow->form().m_lstSong->item(2)).center();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(onSlot, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(onSlot + QPoint(0, 1), Qt::CopyAction, &mime, Qt::LeftButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    m_pCapture->arm();
    QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->is_previewing(), 10000);
    QCOMPARE(m_pWindow->previewed_slot(), -1);
    check_heard(*m_pCapture, expected_song(path));

    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(viewport, &leave);
    QVERIFY(!m_pWindow->is_previewing());

    // A file that is no audio is passed over without a word: it was only
    // dragged across.
    const QString text = m_pDir->filePath("notes.txt");
    QFile f(text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a song\n");
    f.close();
    mime.setUrls({QUrl::fromLocalFile(text)});
    QDragEnterEvent again(onSlot, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &again);
    QTest::qWait(1500);
    QVERIFY(!m_pWindow->is_previewing());
    QVERIFY(m_prompt.texts().isEmpty());
    QCoreApplication::sendEvent(viewport, &leave);
}

#define main qtest_main
QTEST_MAIN(TestWindowPreview)
#undef main
SKIP_REPORTING_MAIN(qtest_main)
#include "tst_window_preview.moc"
