// Zuvivi in German and in Chinese: every text the dialog and its About box
// show, and the firmware question at start, is translated, except the
// program's name and the Chinese About texts, which stay as they are in every
// language. Screenshots of each language land in the build folder.
#include "ShownTexts.h"
#include "TsCatalogue.h"

#include "dialog/CAboutDlg.h"
#include "dialog/CScriptedZuviviPrompt.h"
#include "dialog/CSdkManager_MFCDlg.h"
#include "dialog/ZuviviLanguage.h"
#include "firmware/CZuviviFirmware.h"
#include "transfer/ZuviviTexts.h"
#include "virtual/CVirtualMassStoragePedal.h"

#include <QDir>
#include <QtTest>

class tst_ZuviviLanguages : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void everyTextIsTranslated_data();
    void everyTextIsTranslated();
};

void tst_ZuviviLanguages::cleanup()
{
    install_zuvivi_translations(QLocale(QLocale::English));
}

void tst_ZuviviLanguages::everyTextIsTranslated_data()
{
    QTest::addColumn<QString>("code");
    for (const QString& code : QStringLiteral(KESTROVA_LANGUAGES).split(QLatin1Char(',')))
        QTest::newRow(qPrintable(code)) << code;
}

void tst_ZuviviLanguages::everyTextIsTranslated()
{
    QFETCH(QString, code);
    CTsCatalogue catalogue;
    QVERIFY2(
        catalogue.load(QStringLiteral(ZUVIVI_TS_DIR "/zuvivi_") + code + QStringLiteral(".ts")),
        qPrintable(catalogue.error()));
    QVERIFY(install_zuvivi_translations(QLocale(code)));

    // An older firmware and no image carried: the dialog says so at start.
    CZuviviFirmware::set_carried({});
    CVirtualMassStoragePedal pedal{1, 7};
    CScriptedZuviviPrompt prompt;
    prompt.answers.enqueue(false);
    CSdkManager_MFCDlg dialog(pedal, prompt);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    CAboutDlg about(QIcon(), &dialog);

    CShownTextCheck check(catalogue);
    for (const char* fixed :
         {ZuviviTexts::TITLE, ZuviviTexts::QUESTION_TITLE, ZuviviTexts::ABOUT_TITLE,
          ZuviviTexts::ABOUT_MENU, ZuviviTexts::ABOUT_VERSION, ZuviviTexts::ABOUT_OK})
        check.allow(QRegularExpression::escape(CShownTextCheck::plain(QString::fromUtf8(fixed))));

    QList<SShownText> texts = shown_texts(&dialog) + shown_texts(&about);
    QCOMPARE(prompt.records.size(), 1);
    texts += {{QStringLiteral("notice title"), prompt.records[0].title},
              {QStringLiteral("notice text"), prompt.records[0].text}};
    QStringList english;
    for (const SShownText& t : texts)
        if (!check.accepts(t.text))
            english << t.where + QStringLiteral(": \"") + t.text + QLatin1Char('"');
    QVERIFY2(english.isEmpty(),
             qPrintable(QStringLiteral("not translated:\n") + english.join(QLatin1Char('\n'))));
    QCOMPARE(prompt.records[0].text,
             QCoreApplication::translate("ZuviviTexts", ZuviviTexts::FIRMWARE_NONE_CARRIED).arg(7));
    QVERIFY(!prompt.records[0].text.startsWith(QStringLiteral("This pedal")));

    const QString shots = QStringLiteral(ZUVIVI_SCREENSHOT_DIR);
    QVERIFY(QDir().mkpath(shots));
    QVERIFY(dialog.grab().save(shots + QStringLiteral("/zuvivi-") + code + QStringLiteral(".png")));
}

QTEST_MAIN(tst_ZuviviLanguages)
#include "tst_ZuviviLanguages.moc"
