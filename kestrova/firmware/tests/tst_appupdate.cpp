#include "firmware/CAppUpdateCheck.h"

#include <QtTest>

class TestAppUpdate : public QObject
{
    Q_OBJECT

private slots:
    void offer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text"); // empty: no offer
        QTest::newRow("newer, line end")
            << QByteArray("version=1.8\n")
            << "A new version(V1.80) is available, would you like to download ?";
        QTest::newRow("spaces around") << QByteArray("name=x\r\nversion=  2.25  \r\n")
                                       << "A new version(V2.25) is available, would you like "
                                          "to download ?";
        QTest::newRow("same") << QByteArray("version=1.7") << QString();
        QTest::newRow("another line after") << QByteArray("version=1.8\nbuild=5\n") << QString();
        QTest::newRow("first occurrence counts")
            << QByteArray("version=1.0 version=9.9") << QString();
        QTest::newRow("wrong case") << QByteArray("Version=3.0") << QString();
        QTest::newRow("not finite") << QByteArray("version=inf") << QString();
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void offer()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QString got;
        QCOMPARE(CAppUpdateCheck::offer(body, "Kestrova V1.7", got), !text.isEmpty());
        QCOMPARE(got, text);
    }

    void title_version()
    {
        QCOMPARE(CAppUpdateCheck::title_version("Kestrova V1.7"), 1.7);
        QCOMPARE(CAppUpdateCheck::title_version("Kestrova"), 0.0);
    }
};

QTEST_GUILESS_MAIN(TestAppUpdate)
#include "tst_appupdate.moc"
