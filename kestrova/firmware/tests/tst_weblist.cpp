/*
 * Checks how a firmware list in XML is parsed and searched by model number. Qt Test runs each data
 * function before the test of the same name, then calls that test once per row. Every test body
 * builds its own list and parses into it before querying, so no parsed state passes between rows.
 * Expected results cover both content and order.
 */
#include "firmware/CWebFirmwareList.h"

#include <QtTest>

class TestWebList : public QObject
{
    Q_OBJECT

private slots:
    void entries_data()
    {
        QTest::addColumn<QByteArray>("xml");
        // Column types must match the QFETCH types and the streamed values exactly, which is why
        // model numbers carry the u suffix: a plain 10002 would be an int.
        QTest::addColumn<unsigned>("model");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("paths");

        const QByteArray nested = "<root><dir name=\"10002\"><dir name=\"beta\">"
                                  "<file>fw_V2.1.0</file></dir><file>fw_V2.0.1</file></dir>"
                                  "<dir name=\"10001\"><file>fw_V1.0.5</file></dir></root>";
        // The XML puts beta ahead of fw_V2.0.1, yet the directory's own file must come first.
        // Directory names become path segments and .dat is appended to the path, not to the label.
        QTest::newRow("own files before nested dirs")
            << nested << 10002u << QStringList{"fw_V2.0.1", "fw_V2.1.0"}
            << QStringList{"/quendo_update/Firmware/10002/fw_V2.0.1.dat",
                           "/quendo_update/Firmware/10002/beta/fw_V2.1.0.dat"};
        QTest::newRow("other model") << nested << 10001u << QStringList{"fw_V1.0.5"}
                                     << QStringList{"/quendo_update/Firmware/10001/fw_V1.0.5.dat"};
        QTest::newRow("model not listed") << nested << 10003u << QStringList() << QStringList();
        QTest::newRow("id anywhere in the entry")
            << QByteArray("<root><dir name=\"misc\"><dir name=\"old\"><file>x_10001_fw</file>"
                          "</dir></dir></root>")
            << 10001u << QStringList{"x_10001_fw"}
            << QStringList{"/quendo_update/Firmware/misc/old/x_10001_fw.dat"};
        // 42 is searched as 00042, so the directory named 42 does not match.
        QTest::newRow("short id padded to five digits")
            << QByteArray("<root><dir name=\"00042\"><file>a</file></dir>"
                          "<dir name=\"42\"><file>b</file></dir></root>")
            << 42u << QStringList{"a"} << QStringList{"/quendo_update/Firmware/00042/a.dat"};
        // 0xFFFFFFFF is keyed as signed -1 padded to five characters, so neither 4294967295 nor
        // fw_0001, which lacks the minus sign, may match.
        QTest::newRow("unknown device looks for -0001")
            << QByteArray("<root><dir name=\"4294967295\"><file>fw</file></dir>"
                          "<dir name=\"10001\"><file>fw_0001</file></dir></root>")
            << 0xFFFFFFFFu << QStringList() << QStringList();
        // The first file contains 10002 but is still dropped, because its directory has no name.
        QTest::newRow("nameless dir and empty file skipped")
            << QByteArray("<root><dir><file>10002_lost</file></dir><dir name=\"10002\">"
                          "<file/><file>ok</file></dir></root>")
            << 10002u << QStringList{"ok"} << QStringList{"/quendo_update/Firmware/10002/ok.dat"};
        // The server's entries are GB18030 text, whatever the locale says;
        // the bytes below are "fw_测试".
        QTest::newRow("GB18030 entry")
            << QByteArray("<root><dir name=\"10002\"><file>fw_\xB2\xE2\xCA\xD4</file></dir></root>")
            << 10002u << QStringList{QString::fromUtf8("fw_测试")}
            << QStringList{QString::fromUtf8("/quendo_update/Firmware/10002/fw_测试.dat")};
    }

    void entries()
    {
        QFETCH(QByteArray, xml);
        QFETCH(unsigned, model);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, paths);
        CWebFirmwareList list;
        // QVERIFY returns from the test on failure, so a refused document is never queried.
        QVERIFY(list.parse(xml.constData(), size_t(xml.size())));
        QStringList gotLabels, gotPaths;
        for (const CWebFirmwareList::SEntry& entry : list.entries_for_model(model))
        {
            gotLabels << entry.label;
            gotPaths << entry.path;
        }
        QCOMPARE(gotLabels, labels);
        QCOMPARE(gotPaths, paths);
    }

    void find_files_by_key()
    {
        const QByteArray xml = "<root><dir name=\"a\"><file>one</file><dir name=\"b\">"
                               "<file>two</file></dir></dir><dir name=\"c\"><file>one</file>"
                               "</dir></root>";
        CWebFirmwareList list;
        QVERIFY(list.parse(xml.constData(), size_t(xml.size())));
        // The old element proves that find_files replaces the output list instead of appending.
        std::list<std::string> out{"stale"};
        list.find_files("one", out);
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QCOMPARE(out, (std::list<std::string>{"a/one", "c/one"}));
        list.find_files("", out);
        QCOMPARE(out, (std::list<std::string>{"a/one", "a/b/two", "c/one"}));
        QCOMPARE(CWebFirmwareList::model_key(0xFFFFFFFFu), QString("-0001"));
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("html") << QByteArray("<html><body>404 Not Found</body>");
        QTest::newRow("plain text") << QByteArray("version=1.8");
        QTest::newRow("empty") << QByteArray();
        // Well-formed XML with a matching directory is still refused when the top element is not
        // root.
        QTest::newRow("no root") << QByteArray("<list><dir name=\"10002\"/></list>");
    }

    void refused()
    {
        QFETCH(QByteArray, body);
        CWebFirmwareList list;
        QVERIFY(!list.parse(body.constData(), size_t(body.size())));
        // A refused parse must leave no entries behind.
        QVERIFY(list.entries_for_model(10002).empty());
    }
};

QTEST_GUILESS_MAIN(TestWebList)
#include "tst_weblist.moc"
