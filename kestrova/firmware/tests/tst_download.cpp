/*
 * Runs the shared CMyHttp client against servers on loopback: a folder server that lives for the
 * whole run, an https one, and scripted ones that misbehave on purpose. initTestCase fills a
 * temporary folder with a pack, a firmware list and a broken page, which most of the later
 * requests draw on. The client is a single instance whose limits and extra certificates outlast a
 * test, so cleanup puts them back after each one. Before a get that should fail, the body is set
 * to "stale", so that finding it empty afterwards proves the client cleared it.
 */
#include "FirmwareFixtures.h"

#include "firmware/CMyHttp.h"
#include "firmware/CServerAddress.h"
#include "firmware/CWebFirmwareList.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>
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
        // The added image makes the pack larger than the 100000 byte ceiling in failures_data,
        // which relies on that to be refused.
        m_pack = CPackBuilder("10002").build() + image(1 << 20);
        // Folder and file name have to agree with the list written next. The list gives the name
        // without ".dat", and list_then_pack checks that the path built from it leads to this
        // file.
        QVERIFY(write_file(m_dir.filePath("quendo_update/Firmware/10002/fw_V2.0.1.dat"), m_pack));
        QVERIFY(write_file(m_dir.filePath("quendo_update/Firmware/path.xml"),
                           "<root><dir name=\"10002\"><file>fw_V2.0.1</file></dir></root>"));
        // The html element is never closed, so this is not well-formed XML.
        QVERIFY(write_file(m_dir.filePath("garbage.xml"), "<html>Server busy"));
        // The folder server answers "/moved" with a redirect to "/moved/".
        QVERIFY(QDir(m_dir.path()).mkpath("moved"));
        // The index page holds the pack itself, so the redirect row can compare its body with
        // m_pack like the other successful rows.
        QVERIFY(write_file(m_dir.filePath("moved/index.html"), m_pack));
        QVERIFY(m_server.serve_folder(m_dir.path()));
        QVERIFY2(QSslSocket::supportsSsl(), "Qt has no TLS library");
        QVERIFY(m_tls.make(m_dir.path()));
        QCOMPARE(m_tls.certificates().size(), 1);
    }

    // Qt Test calls this after every test function and every data row, even a failed one, so tests
    // change the client without restoring it. A certificate left behind would, for example, let
    // the first get in https_with_test_certificate succeed.
    void cleanup()
    {
        CMyHttp* http = CMyHttp::get_instance();
        http->set_max_size(CMyHttp::kDefaultMaxSize);
        http->set_stall_timeout(CMyHttp::kDefaultStallMs);
        http->set_deadline(CMyHttp::kDefaultDeadlineMs);
        http->set_extra_ca_certificates({});
    }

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
        // The sizes are compared first, so that a short or long body is reported as two numbers.
        QCOMPARE(body.size(), m_pack.size());
        QVERIFY(body == m_pack);
    }

    void body_not_xml()
    {
        QByteArray body;
        // The download itself succeeds; it is the parser that has to turn the page down.
        QVERIFY(CMyHttp::get_instance()->get(m_server.base() + "/garbage.xml", body));
        CWebFirmwareList list;
        QVERIFY(!list.parse(body.constData(), size_t(body.size())));
    }

    // Verification stays on: the test certificate is trusted only once the
    // client is handed it.
    void https_with_test_certificate()
    {
        CLoopbackServer https;
        QVERIFY(https.serve_folder(m_dir.path(), m_tls));
        QVERIFY(https.base().startsWith("https://127.0.0.1:"));
        const QString url = https.base() + "/quendo_update/Firmware/10002/fw_V2.0.1.dat";
        CMyHttp* http = CMyHttp::get_instance();
        QByteArray body = "stale";
        // The server is reachable but its certificate is unknown to the client, so this get must
        // fail. The second get uses the same address and server, which leaves the added
        // certificate as the only difference.
        QVERIFY(!http->get(url, body));
        QVERIFY(body.isEmpty());
        QVERIFY(!http->last_error().isEmpty());

        http->set_extra_ca_certificates(m_tls.certificates());
        QVERIFY2(http->get(url, body), qPrintable(http->last_error()));
        QVERIFY(body == m_pack);
    }

    void address_rule_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https, any host") << "https://updates.example.com:8998/x" << true;
        QTest::newRow("https, public address") << "https://192.0.2.1/x" << true;
        QTest::newRow("http localhost") << "http://localhost:8998/x" << true;
        QTest::newRow("http LOCALHOST") << "HTTP://LOCALHOST/x" << true;
        QTest::newRow("http 127.0.0.1") << "http://127.0.0.1:8998/x" << true;
        QTest::newRow("http elsewhere in 127/8") << "http://127.45.6.7/x" << true;
        QTest::newRow("http ::1") << "http://[::1]:8998/x" << true;
        QTest::newRow("http public address") << "http://192.0.2.1/x" << false;
        QTest::newRow("http private address") << "http://10.1.1.1:8998/x" << false;
        QTest::newRow("http host name") << "http://updates.example.com/x" << false;
        // Comparing only the start of the host name would let this one through.
        QTest::newRow("http localhost as a prefix") << "http://localhost.example.com/x" << false;
        QTest::newRow("http 128.0.0.1") << "http://128.0.0.1/x" << false;
        QTest::newRow("http ::2") << "http://[::2]/x" << false;
        QTest::newRow("http any address") << "http://0.0.0.0:8998/x" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1/x" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        // Without "//" the part before the colon is read as the scheme, so this is an address with
        // the scheme "localhost" and no host.
        QTest::newRow("no scheme") << "localhost:8998/x" << false;
        QTest::newRow("https without host") << "https:///x" << false;
        QTest::newRow("empty") << "" << false;
    }

    // A refused address is never connected to: the error is the rule's
    // text, not a network failure.
    void address_rule()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        const QString refusal = CServerAddress::refusal(QUrl(url));
        // An empty refusal means the address is allowed. Allowed rows stop here and make no
        // request, since nothing need be listening at their addresses.
        QCOMPARE(refusal.isEmpty(), allowed);
        if (allowed)
            return;
        QCOMPARE(refusal, QString("The update server address \"%1\" is refused. Set "
                                  "UpdateServer in Config.ini to an https:// address (http:// "
                                  "is accepted only for localhost).")
                              .arg(QUrl(url).toDisplayString()));
        CMyHttp* http = CMyHttp::get_instance();
        QByteArray body = "stale";
        QVERIFY(!http->get(url, body));
        QVERIFY(body.isEmpty());
        // The same text from get shows that the client applies the rule itself and does not depend
        // on its caller to ask first.
        QCOMPARE(http->last_error(), refusal);
    }

    // An empty error means that the get must succeed and deliver the pack. Otherwise the text is
    // only the start of the message, because some messages go on with a port that changes from run
    // to run.
    void refused_answers_data()
    {
        QTest::addColumn<QStringList>("faulty"); // empty: the folder server
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error"); // the start of last_error(); empty: success

        const QString pack = "/quendo_update/Firmware/10002/fw_V2.0.1.dat";
        QTest::newRow("404") << QStringList() << false << "/quendo_update/none.dat"
                             << "The server answered HTTP 404";
        QTest::newRow("500 page") << QStringList{"status", "500"} << false << "/x.dat"
                                  << "The server answered HTTP 500";
        // No network error at all: only the status tells it is not the file.
        QTest::newRow("203 page") << QStringList{"status", "203"} << false << "/x.dat"
                                  << "The server answered HTTP 203";
        // refused_answers replaces FOLDER with the address of the folder server, so the redirect
        // leads from one loopback port to another.
        QTest::newRow("redirect on loopback is followed")
            << QStringList{"redirect", "FOLDER" + pack} << false << "/x.dat" << QString();
        QTest::newRow("redirect on the same server is followed")
            << QStringList() << false << "/moved" << QString();
        QTest::newRow("captive portal: redirect to a public http page")
            << QStringList{"redirect", "http://192.0.2.1/login"} << false << "/x.dat"
            << "The update server redirected to \"http://192.0.2.1/login\"; that is refused.";
        // The target is the same as in the followed loopback redirect, but here the first server
        // speaks https. A step down to http is refused even where plain http would be allowed.
        QTest::newRow("https redirect to http on loopback")
            << QStringList{"redirect", "FOLDER" + pack} << true << "/x.dat"
            << "The update server redirected from https to \"http://127.0.0.1:";
        // An ftp target is reported as the bare 302 answer, not with the refusal text of the http
        // rows.
        QTest::newRow("redirect to ftp")
            << QStringList{"redirect", "ftp://127.0.0.1/x.dat"} << false << "/x.dat"
            << "The server answered HTTP 302";
    }

    void refused_answers()
    {
        QFETCH(QStringList, faulty);
        QFETCH(bool, tls);
        QFETCH(QString, path);
        QFETCH(QString, error);
        CMyHttp* http = CMyHttp::get_instance();
        // Set for every row, though only the row with tls needs it.
        http->set_extra_ca_certificates(m_tls.certificates());
        CLoopbackServer server;
        QString base = m_server.base();
        if (!faulty.isEmpty())
        {
            faulty.replaceInStrings("FOLDER", m_server.base());
            // With the certificate the faulty server speaks https, with a null pointer plain http.
            // The server is a local of the whole function, so it outlives the get below.
            QVERIFY(server.run_faulty(faulty, tls ? &m_tls : nullptr));
            base = server.base();
        }
        QByteArray body = "stale";
        const bool ok = http->get(base + path, body);
        if (error.isEmpty())
        {
            QVERIFY2(ok, qPrintable(http->last_error()));
            QVERIFY(body == m_pack);
            return;
        }
        QVERIFY(!ok);
        QVERIFY(body.isEmpty());
        QVERIFY(!http->last_error().isEmpty());
        QVERIFY2(http->last_error().startsWith(error), qPrintable(http->last_error()));
    }

    // An empty error here means that any message will do, unlike in refused_answers_data, where it
    // means success. The script column is "refused" for a port without a server, empty for the
    // folder server, or else the script to run.
    void failures_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("maxSize");
        QTest::addColumn<QString>("error");
        const QString faulty = QFINDTESTDATA("serve_faulty.py");
        QTest::newRow("connection refused")
            << "refused" << QStringList() << "/path.xml" << CMyHttp::kDefaultMaxSize << QString();
        QTest::newRow("truncated body") << faulty << QStringList{"truncated"} << "/x.dat"
                                        << CMyHttp::kDefaultMaxSize << QString();
        // The length is known from the reply's header here. In the next row it is not, so the
        // client has to count the bytes as they arrive: 300000 are on offer and the limit is
        // 100000.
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
        // The port was just found free, so nothing answers on it.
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

    // A server that keeps sending a byte now and then never trips the stall
    // timer; the deadline ends it, and Cancel ends it sooner.
    void trickle_data()
    {
        QTest::addColumn<int>("cancelAfterMs"); // 0: no Cancel
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("deadline") << 0 << "Download not finished within 2 s" << false;
        QTest::newRow("cancel") << 300 << "Cancelled" << true;
    }

    void trickle()
    {
        QFETCH(int, cancelAfterMs);
        QFETCH(QString, error);
        QFETCH(bool, cancelled);
        CLoopbackServer trickle;
        QVERIFY(trickle.run_faulty({"trickle", "100000"}));
        CMyHttp* http = CMyHttp::get_instance();
        // The stall limit of 5 s is longer than the 2 s deadline, so in the first row only the
        // deadline can end the get. In the cancel row the deadline moves to 60 s, far beyond the
        // 300 ms after which Cancel comes.
        http->set_stall_timeout(5000);
        http->set_deadline(cancelAfterMs ? 60000 : 2000);
        QSignalSpy busy(http, &CMyHttp::busy_changed);
        bool cancelReached = false;
        // get blocks this function, so the timer can fire only from the event loop that get runs
        // while it waits, as a press of Cancel would. A failed QVERIFY in the lambda leaves just
        // the lambda; cancelReached then stays false and the comparison further down fails.
        if (cancelAfterMs)
            QTimer::singleShot(cancelAfterMs, http,
                               [&]
                               {
                                   QVERIFY(http->running());
                                   cancelReached = http->cancel();
                               });
        QVERIFY(!http->running());

        QByteArray body = "stale";
        QVERIFY(!http->get(trickle.base() + "/x.dat", body));
        QVERIFY(body.isEmpty());
        QCOMPARE(http->last_error(), error);
        QCOMPARE(http->cancelled(), cancelled);
        QCOMPARE(cancelReached, cancelled);
        QVERIFY(!http->running());
        // Exactly one change to busy and one back, also when the get is cut short. This is checked
        // before the next get, which would add signals of its own.
        QCOMPARE(busy.size(), 2);
        QCOMPARE(busy[0][0].toBool(), true);
        QCOMPARE(busy[1][0].toBool(), false);
        // Cancel touches only the get it was pressed in.
        QVERIFY(!http->cancel());
        // Nothing is running at this point, so the cancel above returns false, and it must not
        // carry over: this get has to succeed and start with the cancelled flag cleared.
        QVERIFY(http->get(m_server.base() + CWebFirmwareList::kListPath, body));
        QVERIFY(!http->cancelled());
    }

private:
    // Members are destroyed in reverse order, so the server object goes before the folder it
    // serves.
    QTemporaryDir m_dir;
    CLoopbackServer m_server;
    STestCertificate m_tls;
    QByteArray m_pack;
};

// The guiless main creates a QCoreApplication, which gives network replies and timers their event
// loop without needing a display.
QTEST_GUILESS_MAIN(TestDownload)
#include "tst_download.moc"
