// Opening and identifying the pedal in both modes, the presence test and the
// request for update mode, all against the virtual pedal.
#include "DeadlineLooks.h"
#include "PedalRig.h"

#include "device/CUSBConnect.h"
#include "device/PedalProtocol.h"

#include <QtTest>

namespace
{
// The three identity words all differ, so a test that compares them also notices words that were
// swapped.
SVirtualPedalConfig pedal_config(bool appMode, unsigned firmware = 0x00010702)
{
    SVirtualPedalConfig c = SVirtualPedalConfig::for_model(10002, appMode);
    c.firmware_version = firmware;
    c.aux_word = 0x00C0FFEE;
    return c;
}
} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data. The tests build
// their own rig before the CUSBConnect, so pedal counters, injected faults and recorded boxes
// start fresh, and the connection is destroyed before the MIDI system it uses.
class TestConnect : public QObject
{
    Q_OBJECT

private slots:
    void open_identifies_the_pedal_data()
    {
        QTest::addColumn<bool>("appMode");
        QTest::newRow("update mode: record at 0x2180") << false;
        QTest::newRow("app mode: registers") << true;
    }
    // The same three words must come out whichever way they were read: from the flash record in
    // update mode, or byte by byte from registers in app mode.
    void open_identifies_the_pedal()
    {
        QFETCH(bool, appMode);
        SPedalRig rig(pedal_config(appMode));
        CUSBConnect c;
        QVERIFY(c.open(0x00000000));
        QCOMPARE(c.is_in_update_mode(), !appMode);
        QCOMPARE(c.is_in_app_mode(), appMode);
        QCOMPARE(c.m_sDeviceInfo.firmware_version, 0x00010702u);
        QCOMPARE(c.m_sDeviceInfo.model_id, 10002u);
        QCOMPARE(c.m_sDeviceInfo.aux_word, 0x00C0FFEEu);
        QVERIFY(rig.prompt.records.isEmpty());
        // Three words of four bytes, one register command for each byte.
        if (appMode)
            QCOMPARE(rig.pedal->commands(CVirtualPedal::CMD_REGISTER), 12u);

        c.close();
        QCOMPARE(c.get_transfer_mode(), TRANSFER_MODE_CLOSED);
        QCOMPARE(c.m_sDeviceInfo.model_id, 10002u); // kept after close
    }

    // Registers are read firmware word (1-4), model word (5-8), aux word
    // (9-12); one lost or short answer spoils its own word, whose remaining
    // registers are skipped, and the next word is read.
    void failing_register_spoils_its_word_data()
    {
        // nth is the register command that fails, counted from 1; asked is how many are sent in
        // all. A failure at the 6th, the model word's second byte, gives 4 firmware + 2 model + 4
        // aux = 10. A failure at the 1st gives 1 + 4 + 4 = 9, and at the 12th nothing is left to
        // skip.
        QTest::addColumn<unsigned>("nth");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("spoiled"); // 0 firmware, 1 model, 2 aux
        QTest::addColumn<unsigned>("asked");
        QTest::newRow("model byte 1, no answer")
            << 6u << int(CVirtualPedal::FAULT_NO_ANSWER) << 1 << 10u;
        QTest::newRow("firmware byte 0, short")
            << 1u << int(CVirtualPedal::FAULT_SHORT_REPLY) << 0 << 9u;
        QTest::newRow("aux byte 3, no answer")
            << 12u << int(CVirtualPedal::FAULT_NO_ANSWER) << 2 << 12u;
    }
    void failing_register_spoils_its_word()
    {
        QFETCH(unsigned, nth);
        QFETCH(int, fault);
        QFETCH(int, spoiled);
        QFETCH(unsigned, asked);
        SPedalRig rig(pedal_config(true));
        rig.pedal->inject_fault(CVirtualPedal::CMD_REGISTER, nth,
                                static_cast<CVirtualPedal::EFault>(fault));
        CUSBConnect c;
        // A spoiled word does not fail the open; it only reads as all ones, which for the model is
        // MODEL_ID_UNKNOWN.
        QVERIFY(c.open(0));
        QVERIFY(c.is_in_app_mode());
        const unsigned expected[3] = {0x00010702u, 10002u, 0x00C0FFEEu};
        const unsigned got[3] = {c.m_sDeviceInfo.firmware_version, c.m_sDeviceInfo.model_id,
                                 c.m_sDeviceInfo.aux_word};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(got[i], i == spoiled ? 0xFFFFFFFFu : expected[i]);
        QCOMPARE(rig.pedal->commands(CVirtualPedal::CMD_REGISTER), asked);
    }

    // A failed record read leaves the words as the last open left them.
    void failed_record_read_keeps_old_words()
    {
        SPedalRig rig(pedal_config(false, 0x00020000));
        // The log may already hold this line from earlier, so the test compares the increase and
        // not the total.
        const int logBefore = log_count("CUSBConnect::flash_read failed");
        CUSBConnect c;
        rig.pedal->inject_fault(CVirtualPedal::CMD_READ, 1, CVirtualPedal::FAULT_NO_ANSWER);
        QVERIFY(c.open(0));
        QVERIFY(c.is_in_update_mode());
        // This connection has had no successful open yet, so the words left in place are the
        // initial all ones.
        QCOMPARE(c.m_sDeviceInfo.firmware_version, 0xFFFFFFFFu);
        QCOMPARE(c.m_sDeviceInfo.model_id, 0xFFFFFFFFu);
        QCOMPARE(log_count("CUSBConnect::flash_read failed"), logBefore + 1);

        // The fault hit only the first read, so opening again, without a close between, now fills
        // the words.
        QVERIFY(c.open(0));
        QCOMPARE(c.m_sDeviceInfo.firmware_version, 0x00020000u);

        // Another pedal whose record read fails: the first pedal's words stay.
        rig.sys.unplug(rig.pedal.get());
        // Same model but another firmware version, so the firmware word tells whose data is held.
        // This pedal is declared last and destroyed first, hence the unplug by hand at the end.
        CVirtualPedal other(pedal_config(false, 0x00030000));
        rig.sys.plug(&other);
        other.inject_fault(CVirtualPedal::CMD_READ, 1, CVirtualPedal::FAULT_BAD_CHECKSUM);
        QVERIFY(c.open(0));
        QCOMPARE(c.m_sDeviceInfo.firmware_version, 0x00020000u);
        // The unanswered read at the start showed no box, so the only one comes from the bad
        // checksum.
        QCOMPARE(rig.prompt.records.size(), 1); // the checksum box
        rig.sys.unplug(&other);
    }

    void open_fails_without_an_answer_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("silent device") << "silent";
        QTest::newRow("app mode, ping lost") << "ping";
        QTest::newRow("app mode, ping changed") << "pingcode";
        QTest::newRow("no MIDI system") << "nomidi";
    }
    // Checks both that the open fails and that it waited exactly as long as it should: the looks
    // at the transport's clock must match the list of time-outs expected to run out. The pedal is
    // in app mode, so the update-mode query goes unanswered and open moves on to the ping.
    void open_fails_without_an_answer()
    {
        QFETCH(QString, how);
        SPedalRig rig(pedal_config(true));
        unsigned int pair = 0;
        if (how == "silent")
        {
            rig.sys.add_silent_device("Quiet");
            // Selects the silent device, plugged in after the rig's pedal, which is pair 0.
            pair = 0x00010001;
        }
        else if (how == "ping")
            rig.pedal->inject_fault(CVirtualPedal::CMD_PING, 1, CVirtualPedal::FAULT_NO_ANSWER);
        else if (how == "pingcode")
            rig.pedal->inject_fault(CVirtualPedal::CMD_PING, 1, CVirtualPedal::FAULT_WRONG_CODE);
        else
            rig.sys.set_fail_create(true, "no MIDI");

        CUSBConnect c;
        // The waits that end unanswered: the query, then the ping unless it
        // was answered wrongly.
        std::vector<unsigned> waited;
        // Taken from the connection because the rig has replaced the default time-outs. Without a
        // MIDI system the list stays empty, and kept then demands that the clock was never looked
        // at, so the open must fail before any read.
        if (how != "nomidi")
            waited.push_back(c.timeouts().query_open);
        if (how == "silent" || how == "ping")
            waited.push_back(c.timeouts().ping_open);
        {
            // The inner scope puts the transport's own clock back before the checks that follow.
            CDeadlineLooks looks(c.transfer());
            QVERIFY(!c.open(pair));
            // A changed ping is still an answer: its read must end before ping_open runs out, so
            // it is passed apart from the reads that wait to the end.
            const QString kept = looks.kept(waited, how == "pingcode" ? c.timeouts().ping_open : 0);
            QVERIFY2(kept.isEmpty(), qPrintable(kept));
        }
        QCOMPARE(c.get_transfer_mode(), TRANSFER_MODE_CLOSED);
        QCOMPARE(c.m_sDeviceInfo.model_id, 0xFFFFFFFFu);
        // Identification must not start before the ping has been answered properly.
        QCOMPARE(rig.pedal->commands(CVirtualPedal::CMD_REGISTER), 0u);
        QVERIFY(rig.prompt.records.isEmpty());
        if (how == "silent")
            rig.sys.remove_device("Quiet");
    }

    // A faulty query answer is shown, and the pedal then counts as not
    // answering in update mode (it does not speak short commands).
    void faulty_query_answer_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("message");
        // These rows follow the order of the checks in pedal_reply::query: size, then command
        // code, then checksum. The last text is only the beginning of its box, which is why the
        // test compares with startsWith.
        QTest::newRow("short") << int(CVirtualPedal::FAULT_SHORT_REPLY) << "Data length error";
        QTest::newRow("code") << int(CVirtualPedal::FAULT_WRONG_CODE) << "Cmd type error";
        QTest::newRow("checksum") << int(CVirtualPedal::FAULT_BAD_CHECKSUM)
                                  << QString::fromUtf8("Checksum错误,算出来是");
    }
    void faulty_query_answer()
    {
        QFETCH(int, fault);
        QFETCH(QString, message);
        SPedalRig rig(pedal_config(false));
        rig.pedal->inject_fault(CVirtualPedal::CMD_QUERY, 1,
                                static_cast<CVirtualPedal::EFault>(fault));
        CUSBConnect c;
        QVERIFY(!c.open(0));
        // Exactly one box: the failed attempt in app mode that follows must not add another.
        QCOMPARE(rig.prompt.records.size(), 1);
        QVERIFY2(rig.prompt.texts().first().startsWith(message),
                 qPrintable(rig.prompt.texts().first()));
        QCOMPARE(c.get_transfer_mode(), TRANSFER_MODE_CLOSED);
    }

    void check_connect_data()
    {
        QTest::addColumn<bool>("appMode");
        QTest::newRow("update mode") << false;
        QTest::newRow("app mode") << true;
    }
    void check_connect()
    {
        QFETCH(bool, appMode);
        SPedalRig rig(pedal_config(appMode));
        CUSBConnect c;
        // Plugging in may have counted traffic, so the zero below is measured from here.
        rig.pedal->reset_counters();
        QVERIFY(!c.check_connect()); // closed: no traffic at all
        QCOMPARE(rig.pedal->bytes_to_pedal(), 0ull);

        QVERIFY(c.open(0));
        QVERIFY(c.check_connect());
        const EUsbTransferMode mode = c.get_transfer_mode();
        // The presence test uses the command of the current mode, ping or query. Both open and the
        // first check have sent it already, so the 1 means the next one after this call.
        rig.pedal->inject_fault(appMode ? CVirtualPedal::CMD_PING : CVirtualPedal::CMD_QUERY, 1,
                                CVirtualPedal::FAULT_NO_ANSWER);
        {
            CDeadlineLooks looks(c.transfer());
            QVERIFY(!c.check_connect());
            // A single unanswered read is expected; trying the other mode's command as well would
            // leave extra looks and fail here.
            const QString kept = looks.kept({c.timeouts().presence});
            QVERIFY2(kept.isEmpty(), qPrintable(kept));
        }
        QCOMPARE(c.get_transfer_mode(), mode); // the caller closes, not the test
        // The fault is used up, so the same connection must work again without being reopened.
        QVERIFY(c.check_connect());
    }

    void update_mode_request_reaches_the_pedal()
    {
        SPedalRig rig(pedal_config(true));
        CUSBConnect c;
        QVERIFY(c.open(0));
        QVERIFY(c.send_update_mode_request());
        // The request may still be on its way when the send returns, so the flag is read only once
        // the pedal has gone idle.
        QVERIFY(rig.pedal->wait_idle());
        QVERIFY(rig.pedal->update_mode_requested());
        c.close();

        // The request alone does not switch the virtual pedal; it comes up in update mode when
        // plugged in again, and the connection is closed before that.
        rig.sys.unplug(rig.pedal.get());
        rig.sys.plug(rig.pedal.get());
        QVERIFY(c.open(0));
        QVERIFY(c.is_in_update_mode());
    }
};

// No GUI application is needed, since message boxes go to the rig's scripted prompt. The moc
// output is included below because the Q_OBJECT class is defined in this source and not in a
// header.
QTEST_GUILESS_MAIN(TestConnect)
#include "tst_connect.moc"
