// The committed translations against the sources: lupdate reads the same
// sources as the update_translations target into a scratch .ts file, and
// every text it finds must be in the committed file, finished, with the same
// placeholders and accelerator marks. The Chinese texts that the programs
// show in every language must not be offered for translation at all.
#include "TsCatalogue.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

class TestTranslationFiles : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this slot with the test by the `_data` suffix and runs it first, so renaming
    // one means renaming both.
    void every_source_text_is_translated_data();
    void every_source_text_is_translated();
};

namespace
{
// Sorting lets a translation reorder its arguments: "%2 of %1" equals "%1 of %2". Repeats are
// kept, so using %1 twice where the source has it once counts as a difference.
QStringList placeholders(const QString& text)
{
    QStringList found;
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("%\\d")).globalMatch(text);
    while (it.hasNext())
        found << it.next().captured();
    found.sort();
    return found;
}

// Counts each & directly before a character that is neither & nor a space. "&Save && Close" gives
// 1, because neither half of the spaced && matches.
int accelerators(const QString& text)
{
    return int(text.count(QRegularExpression(QStringLiteral("&[^&\\s]"))));
}
} // namespace

void TestTranslationFiles::every_source_text_is_translated_data()
{
    // Column names and types must match the QFETCH calls in the test.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("language");
    // One row per program and language: a list of "de,fr" would give four rows, from kestrova_de
    // to zuvivi_fr.
    for (const char* program : {"kestrova", "zuvivi"})
        for (const QString& language : QStringLiteral(KESTROVA_LANGUAGES).split(QLatin1Char(',')))
            QTest::newRow(qPrintable(QStringLiteral("%1_%2").arg(program, language)))
                << QString::fromLatin1(program) << language;
}

void TestTranslationFiles::every_source_text_is_translated()
{
    QFETCH(QString, program);
    QFETCH(QString, language);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    // The file does not exist beforehand, so lupdate has no old entries to merge and the result
    // holds current texts only.
    const QString fresh = scratch.filePath(program + QStringLiteral(".ts"));
    QProcess lupdate;
    // Error output joins standard output, so readAll() below can show it when lupdate fails.
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(
        QStringLiteral(KESTROVA_LUPDATE),
        {QStringLiteral("-locations"), QStringLiteral("none"), QStringLiteral("-I"),
         QStringLiteral(KESTROVA_SOURCE_ROOT "/kestrova"), QStringLiteral("-I"),
         QStringLiteral(KESTROVA_SOURCE_ROOT "/looper"),
         QStringLiteral("@" KESTROVA_SOURCE_LISTS "/") + program + QStringLiteral("_sources.lst"),
         QStringLiteral("-ts"), fresh});
    // The limit is in milliseconds, five minutes.
    QVERIFY2(lupdate.waitForFinished(300000), "lupdate did not finish");
    QVERIFY2(lupdate.exitCode() == 0, lupdate.readAll().constData());

    CTsCatalogue sources;
    QVERIFY2(sources.load(fresh), qPrintable(sources.error()));
    // With an empty catalogue the loop below would find no faults and the test would pass without
    // checking anything.
    QVERIFY2(sources.messages().size() > 10, "lupdate found almost no texts");
    CTsCatalogue committed;
    const QString path = QStringLiteral(KESTROVA_TS_DIR "/%1_%2.ts").arg(program, language);
    QVERIFY2(committed.load(path), qPrintable(committed.error()));

    // Faults are collected rather than asserted one by one, so a single run lists them all for
    // this row.
    QStringList faults;
    for (const STsMessage& s : sources.messages())
    {
        const QString where = s.context + QStringLiteral(" \"") + s.source + QLatin1Char('"');
        // This check stands apart from the chain below, so one text can be reported twice.
        if (s.source.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))))
            faults << where + QStringLiteral(": a fixed Chinese text is marked for translation");
        // Entries that exist only in the committed file are not reported, since the loop walks the
        // source texts.
        const STsMessage* t = committed.find(s.context, s.source);
        if (!t)
            faults << where + QStringLiteral(": missing");
        else if (!t->type.isEmpty() || t->translation.trimmed().isEmpty())
            faults << where + QStringLiteral(": not translated");
        else if (placeholders(t->translation) != placeholders(s.source))
            faults << where + QStringLiteral(": placeholders differ in \"") + t->translation + '"';
        else if (accelerators(t->translation) != accelerators(s.source))
            faults << where + QStringLiteral(": accelerator marks differ in \"") + t->translation +
                          '"';
    }
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("\n") + faults.join(QLatin1Char('\n')) +
                                          QStringLiteral("\nSee \"Updating the translations\" in the README.")));
}

// Runs without a GUI application object, so no display is needed.
QTEST_GUILESS_MAIN(TestTranslationFiles)
#include "tst_translation_files.moc"
