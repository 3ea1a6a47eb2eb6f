// A cancel request stops a song read or write at the next flash page: a
// cancelled write leaves the slot with its previous song (or empty), read
// back through a fresh load and the tests' own NAND reader; the request is
// not sticky once it is lowered.
#include "SongRig.h"
#include "util/CEventBase.h"

#include <QtTest>

namespace
{
// Raises the flag when the k-th progress event arrives (k = 0: at once).
class CCancelAt : public QObject
{
public:
    CCancelAt(int k, std::atomic<bool>& flag) : m_nLeft(k), m_flag(flag)
    {
        if (k == 0)
            flag = true;
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != static_cast<QEvent::Type>(EVENT_TYPE_PROGRESS))
            return QObject::event(e);
        if (--m_nLeft == 0)
            m_flag = true;
        return true;
    }

private:
    int m_nLeft;
    std::atomic<bool>& m_flag;
};
} // namespace

class tst_song_cancel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules("kestrova.song.debug=false"); }
    void cancel_data();
    void cancel();
};

void tst_song_cancel::cancel_data()
{
    QTest::addColumn<unsigned int>("model");
    QTest::addColumn<bool>("hadSong");
    QTest::addColumn<int>("at");
    for (unsigned int model : {10002u, 10003u})
        for (bool hadSong : {true, false})
            for (int at : {0, 1, 2})
                QTest::addRow("%s, %s, event %d", get_model_info(model)->name,
                              hadSong ? "over a song" : "empty slot", at)
                    << model << hadSong << at;
}

void tst_song_cancel::cancel()
{
    QFETCH(unsigned int, model);
    QFETCH(bool, hadSong);
    QFETCH(int, at);
    SSongRig rig(model);
    std::atomic<bool> flag{false};
    rig.store->set_cancel_flag(&flag);
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    const SNandFlashConfig& c = rig.cfg();
    const unsigned int oldLength = 40 * c.frame_size;
    const unsigned int newLength = 3 * rig.per_block() - c.frame_size;
    std::vector<unsigned char> oldSong = make_song(1, oldLength);
    std::vector<unsigned char> newSong = make_song(2, newLength);
    if (hadSong)
        QCOMPARE(rig.store->write_file(0, oldSong.data(), oldLength, nullptr), ACTION_OK);

    {
        CCancelAt receiver(at, flag);
        QCOMPARE(rig.store->write_file(0, newSong.data(), newLength, &receiver), LOOPER_CANCELLED);
    }
    QVERIFY(rig.reopen());
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    const SNandSlot slot = decode_slot(*rig.pedal, *rig.model, 0);
    QVERIFY2(slot.error.isEmpty(), qPrintable(slot.error));
    QCOMPARE(slot.empty, !hadSong);
    if (hadSong)
    {
        QCOMPARE(slot.length, oldLength);
        const QString fault = check_nand_song(*rig.pedal, c, slot.chain, 1, oldLength);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
    QCOMPARE(rig.pedal->program_violations(), 0ull);

    // Lowered again, the same write goes through; then a read stops too.
    flag = false;
    QCOMPARE(rig.store->write_file(0, newSong.data(), newLength, nullptr), ACTION_OK);
    std::vector<unsigned char> back(newLength);
    {
        CCancelAt receiver(at, flag);
        QCOMPARE(rig.store->read_file(0, back.data(), newLength, &receiver), LOOPER_CANCELLED);
    }
    flag = false;
    QCOMPARE(rig.store->read_file(0, back.data(), newLength, nullptr), ACTION_OK);
    QVERIFY(back == newSong);
}

QTEST_GUILESS_MAIN(tst_song_cancel)
#include "tst_song_cancel.moc"
