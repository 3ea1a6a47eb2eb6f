// The window's languages: the choice of language (system locale, the
// setting that overrides it, the combo that saves it for the next start),
// and the window shown in German and in Chinese against a virtual pedal,
// where no text it shows or speaks may be left in English; the import and
// restore dialogs too. Screenshots of each language land in the build
// folder (screenshots/).
#include "ShownTexts.h"
#include "TsCatalogue.h"
#include "app/CImportDialog.h"
#include "app/CRestoreDialog.h"
#include "app/KestrovaLanguage.h"
#include "app/KestrovaQT.h"
#include "device/tests/LoadTolerance.h"
#include "util/CScriptedPrompt.h"
#include "util/CSettings.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"
#include "virtual_pedal/SVirtualPedalConfig.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QMenu>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace
{
// A mono 16-bit 48 kHz sine of one second.
QByteArray sine_wav()
{
    // Grows to 96000 bytes: 48000 samples of two bytes each.
    QByteArray data;
    for (int i = 0; i < 48000; ++i)
    {
        // A peak of 9000 stays well inside the 16-bit limit of 32767, so no sample overflows the
        // cast.
        const qint16 v = qint16(9000 * std::sin(2 * M_PI * 440 * i / 48000));
        // Low byte first, as WAV requires. A sample of -2 is FFFE in hexadecimal and is stored as
        // FE, then FF.
        data.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    }
    // Each cast to char keeps the lowest byte of the shifted value, so 48000, hexadecimal BB80,
    // becomes 80 BB 00 00.
    auto le32 = [](quint32 v)
    { return QByteArray(1, char(v)) + char(v >> 8) + char(v >> 16) + char(v >> 24); };
    auto le16 = [](quint16 v) { return QByteArray(1, char(v)) + char(v >> 8); };
    // In order: PCM, one channel, the sample rate, bytes per second (48000 times 2), bytes per
    // frame and bits per sample. Together they take 16 bytes, the length written ahead of them in
    // the next line.
    QByteArray fmt = le16(1) + le16(1) + le32(48000) + le32(96000) + le16(2) + le16(16);
    QByteArray body = "WAVEfmt " + le32(16) + fmt + "data" + le32(quint32(data.size())) + data;
    // The RIFF length leaves out its own first eight bytes: 36 bytes of headers and 96000 of
    // samples give 96036, in a file of 96044 bytes.
    return "RIFF" + le32(quint32(body.size())) + body;
}

bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as a failure too. The file is closed on return, so the window or dialog
    // can open it at once.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
} // namespace

// Runs each slot, and each data row of a slot, between init and cleanup, so every run starts with
// an empty settings folder and a cleared prompt. The language is process-wide state: a test
// installs it first and builds its window or dialog afterwards, and cleanup goes back to English.
// The tests that look for untranslated text gather what is shown into one list and hold it against
// the language's own catalogue.
class TestWindowLanguages : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void language_follows_the_locale_data();
    void language_follows_the_locale();
    void setting_overrides_the_system();
    void choice_is_kept_for_the_next_start();
    void every_text_is_translated_data();
    void every_text_is_translated();
    void buttons_fit_data();
    void buttons_fit();
    void dialogs_are_translated_data();
    void dialogs_are_translated();

private:
    // Replaced in init, so no setting or sound file carries over from one run to the next.
    std::unique_ptr<QTemporaryDir> m_pDir;
    CVirtualMidiSystem m_midi;
    // Set by every_text_is_translated alone; in the other tests it stays null and the window finds
    // no pedal.
    std::unique_ptr<CVirtualPedal> m_pPedal;
    CScriptedPrompt m_prompt;
};

void TestWindowLanguages::init()
{
    use_load_tolerant_timeouts();
    m_pDir.reset(new QTemporaryDir);
    QVERIFY(m_pDir->isValid());
    CSettings::set_file_path(m_pDir->filePath("Config.ini"));
    // The prompt object outlives the single run, and choice_is_kept_for_the_next_start counts its
    // records exactly, so old ones must go.
    m_prompt.clear();
    CPrompt::set_instance(&m_prompt);
    CMidiBackend::set_instance(&m_midi);
}

void TestWindowLanguages::cleanup()
{
    // Done here and not at the end of the test because cleanup also runs after a failed check. The
    // MIDI system was given a bare pointer, so the pedal is unplugged before it is destroyed.
    if (m_pPedal)
        m_midi.unplug(m_pPedal.get());
    m_pPedal.reset();
    KestrovaLanguage::install(QStringLiteral("en"));
    CMidiBackend::set_instance(nullptr);
    CPrompt::set_instance(nullptr);
    CSettings::set_file_path(QString());
}

// German is chosen whatever the country, while Chinese depends on it: China and Singapore get
// zh_CN, Taiwan gets English like any language without a translation.
void TestWindowLanguages::language_follows_the_locale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("code");
    QTest::newRow("German") << "de_DE"
                            << "de";
    QTest::newRow("Swiss German") << "de_CH"
                                  << "de";
    QTest::newRow("Chinese, China") << "zh_CN"
                                    << "zh_CN";
    QTest::newRow("Chinese, Singapore") << "zh_SG"
                                        << "zh_CN";
    QTest::newRow("Chinese, Taiwan: traditional, not translated") << "zh_TW"
                                                                  << "en";
    QTest::newRow("French: not translated") << "fr_FR"
                                            << "en";
    QTest::newRow("English") << "en_GB"
                             << "en";
}

void TestWindowLanguages::language_follows_the_locale()
{
    QFETCH(QString, locale);
    QFETCH(QString, code);
    QCOMPARE(KestrovaLanguage::code_for_locale(QLocale(locale)), code);
}

void TestWindowLanguages::setting_overrides_the_system()
{
    QCOMPARE(KestrovaLanguage::setting(), QString());
    // Compared with what the running system yields instead of a fixed code, so the test holds on a
    // machine of any locale.
    QCOMPARE(KestrovaLanguage::effective(), KestrovaLanguage::code_for_locale(QLocale::system()));
    KestrovaLanguage::set_setting(QStringLiteral("zh_CN"));
    QCOMPARE(CSettings::read(QStringLiteral("/General/Language")), QStringLiteral("zh_CN"));
    QCOMPARE(KestrovaLanguage::effective(), QStringLiteral("zh_CN"));
    // A hand-edited value the program has no translation for means the system.
    CSettings::write(QStringLiteral("/General/Language"), QStringLiteral("fr"));
    QCOMPARE(KestrovaLanguage::setting(), QString());
    // install reports an unknown language by its return value, which is why the other tests check
    // it before they build anything.
    QVERIFY(!KestrovaLanguage::install(QStringLiteral("fr")));
}

void TestWindowLanguages::choice_is_kept_for_the_next_start()
{
    // Saved before the window is built, since the combo is expected to show the stored choice from
    // the start.
    KestrovaLanguage::set_setting(QStringLiteral("de"));
    KestrovaQT window;
    auto* combo = window.findChild<QComboBox*>(QStringLiteral("m_comLanguage"));
    QVERIFY(combo);
    QCOMPARE(combo->currentData().toString(), QStringLiteral("de"));
    QCOMPARE(combo->currentText(), QStringLiteral("Deutsch"));

    const int chinese = combo->findData(QStringLiteral("zh_CN"));
    combo->setCurrentIndex(chinese);
    // Qt emits activated for a choice made by the user and not for setCurrentIndex, so the test
    // sends the signal itself.
    emit combo->activated(chinese);
    QCOMPARE(CSettings::read(QStringLiteral("/General/Language")), QStringLiteral("zh_CN"));
    QCOMPARE(m_prompt.records.size(), 1);
    // English although the setting was "de": a stored choice does not change the texts by itself,
    // install does, and this test never calls it.
    QCOMPARE(m_prompt.records[0].title, QStringLiteral("Language"));
    QCOMPARE(m_prompt.records[0].text,
             QStringLiteral("The new language is used when Kestrova starts again."));
    // The window keeps its language until then.
    QCOMPARE(window.form().label->text(), QStringLiteral("Song List"));

    // The entry without a language code means following the system. Choosing it clears the setting
    // and brings a second message.
    const int system = combo->findData(QString());
    combo->setCurrentIndex(system);
    emit combo->activated(system);
    QCOMPARE(CSettings::read(QStringLiteral("/General/Language")), QString());
    QCOMPARE(m_prompt.records.size(), 2);
}

void TestWindowLanguages::every_text_is_translated_data()
{
    QTest::addColumn<QString>("code");
    // The list comes from the build as a comma-separated string, so a language added there gets
    // its row, here and in dialogs_are_translated, with no change to the test.
    for (const QString& code : QStringLiteral(KESTROVA_LANGUAGES).split(QLatin1Char(',')))
        QTest::newRow(qPrintable(code)) << code;
}

void TestWindowLanguages::every_text_is_translated()
{
    QFETCH(QString, code);
    CTsCatalogue catalogue;
    // The catalogue file is named after the code, for example kestrova_de.ts. It is what the shown
    // texts are judged by, so a file that cannot be read ends the test here.
    QVERIFY2(
        catalogue.load(QStringLiteral(KESTROVA_TS_DIR "/kestrova_") + code + QStringLiteral(".ts")),
        qPrintable(catalogue.error()));
    QVERIFY(KestrovaLanguage::install(code));

    // A connected pedal with one song, so the title, the pedal label and the
    // list rows all carry their connected texts.
    m_pPedal.reset(new CVirtualPedal(SVirtualPedalConfig::for_model(10002)));
    // Plugged in before the window is built, because the connection is checked as soon as the
    // window is exposed.
    m_midi.plug(m_pPedal.get());
    KestrovaQT window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.connected_pedal().mode == TRANSFER_MODE_8BIT);
    const QString wav = m_pDir->filePath(QStringLiteral("sine.wav"));
    QVERIFY(write_file(wav, sine_wav()));
    // The import goes to the selected song, so a row has to be current before the button is
    // clicked.
    window.form().m_lstSong->setCurrentRow(0);
    // The answer must be waiting before the click, as the file question is asked while click() is
    // still running.
    m_prompt.answer_file(wav);
    window.form().m_btnDownload->click();
    // At least the file dialog and one further message must have been recorded, or their texts
    // would go unchecked below.
    QVERIFY(m_prompt.records.size() >= 2);

    CShownTextCheck check(catalogue);
    // The program's title and the languages' own names read the same in every language, so they
    // are exempt. allow takes patterns, hence the escaping of characters such as dots or brackets.
    check.allow(QRegularExpression::escape(QString::fromLatin1(KestrovaQT::base_title())));
    for (const QString& language : KestrovaLanguage::codes())
        check.allow(QRegularExpression::escape(KestrovaLanguage::native_name(language)));

    QList<SShownText> texts = shown_texts(&window);
    // The song menu is built on request and handed over to the caller, so it is gathered
    // separately and deleted here.
    std::unique_ptr<QMenu> menu(window.make_song_menu());
    texts += shown_texts(menu.get());
    // The import's result, and its file dialog's caption and filter.
    for (const CScriptedPrompt::SRecord& r : m_prompt.records)
        texts += {{QStringLiteral("prompt title"), r.title},
                  {QStringLiteral("prompt text"), r.text},
                  {QStringLiteral("prompt filter"), r.filter}};
    // All misses are collected before the verdict, so one run lists every text still to be
    // translated, each with the place it was found.
    QStringList english;
    for (const SShownText& t : texts)
        if (!check.accepts(t.text))
            english << t.where + QStringLiteral(": \"") + t.text + QLatin1Char('"');
    QVERIFY2(english.isEmpty(),
             qPrintable(QStringLiteral("not translated:\n") + english.join(QLatin1Char('\n'))));
    // Some texts must really have been looked at.
    QVERIFY(texts.size() > 40);

    const QString shots = QStringLiteral(KESTROVA_SCREENSHOT_DIR);
    // mkpath also succeeds when the folder is already there, so repeated runs and further
    // languages can share it.
    QVERIFY(QDir().mkpath(shots));
    QVERIFY(
        window.grab().save(shots + QStringLiteral("/kestrova-") + code + QStringLiteral(".png")));
    window.form().propSheet->setCurrentIndex(1);
    QVERIFY(window.grab().save(shots + QStringLiteral("/kestrova-") + code +
                               QStringLiteral("-firmware.png")));
}

void TestWindowLanguages::buttons_fit_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("points"); // the desktop's font size; 0: as it is
    // English is put in front because its words have to fit the buttons too, though it needs no
    // catalogue.
    for (const QString& code : QStringLiteral("en," KESTROVA_LANGUAGES).split(QLatin1Char(',')))
        for (int points : {0, 12})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2 pt").arg(code).arg(points)))
                << code << points;
}

// A longer word, or a desktop with a larger font, must not push a button's
// icon past its edge: the style's own measure of text, icon and margins
// fits every button. And the panel keeps its size.
void TestWindowLanguages::buttons_fit()
{
    QFETCH(QString, code);
    QFETCH(int, points);
    QVERIFY(KestrovaLanguage::install(code));
    // The font belongs to the whole application, so it is kept here and put back before the
    // findings are judged: a failing check returns at once and would leave the larger font to
    // later rows.
    const QFont before = QApplication::font();
    if (points > 0)
    {
        QFont larger = before;
        larger.setPointSize(points);
        QApplication::setFont(larger);
    }
    // Declared outside the block so that they outlast the window, which is destroyed before the
    // font changes back.
    QStringList cut;
    QSize minimum, maximum;
    {
        KestrovaQT window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (int page = 0; page < window.form().propSheet->count(); ++page)
        {
            // Buttons on an unselected page do not count as visible, so each page is brought to
            // the front in turn.
            window.form().propSheet->setCurrentIndex(page);
            for (QPushButton* button : window.findChildren<QPushButton*>())
                if (button->isVisibleTo(&window) && !button->text().isEmpty() &&
                    !button->icon().isNull() && button->sizeHint().width() > button->width())
                    cut << QStringLiteral("%1 '%2' needs %3 px, has %4")
                               .arg(button->objectName(), button->text())
                               .arg(button->sizeHint().width())
                               .arg(button->width());
        }
        minimum = window.minimumSize();
        maximum = window.maximumSize();
    }
    QApplication::setFont(before);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    // Equal minimum and maximum sizes mean the window cannot be resized, whatever the language or
    // font.
    QCOMPARE(minimum, maximum);
}

void TestWindowLanguages::dialogs_are_translated_data()
{
    every_text_is_translated_data();
}

void TestWindowLanguages::dialogs_are_translated()
{
    QFETCH(QString, code);
    CTsCatalogue catalogue;
    QVERIFY2(
        catalogue.load(QStringLiteral(KESTROVA_TS_DIR "/kestrova_") + code + QStringLiteral(".ts")),
        qPrintable(catalogue.error()));
    QVERIFY(KestrovaLanguage::install(code));
    const QString wav = m_pDir->filePath(QStringLiteral("sine.wav"));
    QVERIFY(write_file(wav, sine_wav()));

    // Shaped and fitted to a tempo, into a slot of half a second: every
    // line under the waveforms has its text, the warning too.
    const quint32 rate = 46875;
    // At three bytes a sample one second takes 140625 bytes, so the last argument, half of that
    // rounded down, is 70312.
    CImportDialog import(wav, SSongFormat{1, rate, 3}, rate * 3 / 2);
    SShapingOptions options;
    options.trim = true;
    // Four beats at 120 a minute last two seconds, four times what the slot holds, and the sine
    // alone is already twice too long. That is what brings up the warning.
    options.bpm = 120;
    options.bars = 1;
    options.beats = 4;
    import.set_options(options);
    // The status and tempo lines are read after this wait, when the waveforms and the figures
    // beneath them are ready.
    QVERIFY(import.wait_until_drawn());
    QList<SShownText> texts = shown_texts(&import);
    texts += {{QStringLiteral("import status"), import.status_text()},
              {QStringLiteral("import tempo"), import.tempo_text()}};
    // Suffixes and the text shown in place of the lowest value are properties of the spin box, so
    // they are added by name to be sure they are checked.
    for (QSpinBox* box : import.findChildren<QSpinBox*>())
        texts += {{box->objectName() + QStringLiteral(" suffix"), box->suffix()},
                  {box->objectName() + QStringLiteral(" off"), box->specialValueText()}};
    for (QDoubleSpinBox* box : import.findChildren<QDoubleSpinBox*>())
        texts += {{box->objectName() + QStringLiteral(" suffix"), box->suffix()}};

    // Two songs aimed at one slot, so the dialog says why it refuses.
    const QVector<SRestoreRow> rows = {{QStringLiteral("1"), rate * 3, 1, 2},
                                       {QStringLiteral("2"), rate * 3, 2, 2}};
    CRestoreDialog restore(KestrovaQT::tr("Restore songs from a back-up"), rows, 4, rate * 3.0);
    // Shows that the clash was noticed, so the refusal is among the texts gathered next.
    QVERIFY(!restore.can_accept());
    texts += shown_texts(&restore);
    auto* table = restore.findChild<QTableWidget*>(QStringLiteral("m_tableRestore"));
    QVERIFY(table);
    // Column headings are table items and not widgets of their own, so they are fetched one by
    // one.
    for (int c = 0; c < table->columnCount(); ++c)
        texts += {{QStringLiteral("restore column"), table->horizontalHeaderItem(c)->text()}};

    // Nothing is exempt here, unlike in the window's test: every text of the two dialogs must pass
    // on the catalogue alone.
    CShownTextCheck check(catalogue);
    QStringList english;
    for (const SShownText& t : texts)
        if (!check.accepts(t.text))
            english << t.where + QStringLiteral(": \"") + t.text + QLatin1Char('"');
    QVERIFY2(english.isEmpty(),
             qPrintable(QStringLiteral("not translated:\n") + english.join(QLatin1Char('\n'))));
    QVERIFY(texts.size() > 40);

    const QString shots = QStringLiteral(KESTROVA_SCREENSHOT_DIR);
    QVERIFY(QDir().mkpath(shots));
    QVERIFY(import.grab().save(shots + QStringLiteral("/import-") + code + QStringLiteral(".png")));
    QVERIFY(
        restore.grab().save(shots + QStringLiteral("/restore-") + code + QStringLiteral(".png")));
}

QTEST_MAIN(TestWindowLanguages)
#include "tst_window_languages.moc"
