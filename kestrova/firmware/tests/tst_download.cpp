#include "FirmwareFixtures.h"

#include "firmware/CMyHttp.h"
#include "firmware/CWebFirmwareList.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace fixtures;

class TestDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir(m_dir.path()).mkpath("quendo_update/Firmware/10002"));
        m_pack = CPackBuilder("10002").build() + image(1 << 20);
        QVERIFY(write_file(m_dir.filePath("quendo_update/Firmware/10002/fw_V2.0.1.dat"), m_pack));
        QVERIFY(write_file(m_dir.filePath("quendo_update/Firmware/path.xml"),
                           "<root><dir name=\"10002\"><file>fw_V2.0.1</file></dir></root>"));
        QVERIFY(write_file(m_dir.filePath("garbage.xml"), "<html>Server busy"));
        QVERIFY(m_server.serve_folder(m_dir.path()));
    }

    void cleanup() { CMyHttp::get_instance()->set_max_size(CMyHttp::kDefaultMaxSize); }

    // The list and the pack of one of its entries, as the window fetches them.
    void list_then_pack()
    {
        CMyHttp* http = CMyHttp::get_instance();
        QByteArray body;
        QVERIFY(http->get(m_server.base() + CWebFirmwareList::kListPath, body));
        CWebFirmwareList list;
        QVERIFY(list.parse(body.constData(), size_t(body.size())));
        const auto entries = list.entries_for_model(10002);
        QCOMPARE(int(entries.size()), 1);
        QVERIFY(http->get(m_server.base() + entries[0].path, body));
        QCOMPARE(body.size(), m_pack.size());
        QVERIFY(body == m_pack);
    }

    void body_not_xml()
    {
        QByteArray body;
        QVERIFY(CMyHttp::get_instance()->get(m_server.base() + "/garbage.xml", body));
        CWebFirmwareList list;
        QVERIFY(!list.parse(body.constData(), size_t(body.size())));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("maxSize");
        QTest::addColumn<QString>("error");
        const QString faulty = QFINDTESTDATA("serve_faulty.py");
        QTest::newRow("404") << QString() << QStringList() << "/quendo_update/none.dat"
                             << CMyHttp::kDefaultMaxSize << QString();
        QTest::newRow("connection refused")
            << "refused" << QStringList() << "/path.xml" << CMyHttp::kDefaultMaxSize << QString();
        QTest::newRow("truncated body") << faulty << QStringList{"truncated"} << "/x.dat"
                                        << CMyHttp::kDefaultMaxSize << QString();
        QTest::newRow("declared length over the ceiling")
            << QString() << QStringList() << "/quendo_update/Firmware/10002/fw_V2.0.1.dat"
            << qint64(100000) << "Reply larger than 100000 bytes";
        QTest::newRow("unsized body over the ceiling")
            << faulty << QStringList{"unsized", "300000"} << "/x.dat" << qint64(100000)
            << "Reply larger than 100000 bytes";
    }

    void failures()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, args);
        QFETCH(QString, path);
        QFETCH(qint64, maxSize);
        QFETCH(QString, error);
        CLoopbackServer faulty;
        QString base = m_server.base();
        if (script == "refused")
            base = QString("http://127.0.0.1:%1").arg(CLoopbackServer::free_port());
        else if (!script.isEmpty())
        {
            QVERIFY(faulty.run_script(script, args));
            base = faulty.base();
        }
        CMyHttp* http = CMyHttp::get_instance();
        http->set_max_size(maxSize);
        QByteArray body = "stale";
        QVERIFY(!http->get(base + path, body));
        QVERIFY(body.isEmpty());
        QVERIFY(!http->last_error().isEmpty());
        if (!error.isEmpty())
            QCOMPARE(http->last_error(), error);
    }

private:
    QTemporaryDir m_dir;
    CLoopbackServer m_server;
    QByteArray m_pack;
};

QTEST_GUILESS_MAIN(TestDownload)
#include "tst_download.moc"
