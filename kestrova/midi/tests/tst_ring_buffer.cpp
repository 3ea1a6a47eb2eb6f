// The receive ring buffer on its own: wrapping, the oversize rule, and a
// writer thread racing a reader (run this one under ThreadSanitizer too).
#include "midi/SByteCycleArray.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

class TestRingBuffer : public QObject
{
    Q_OBJECT

private slots:
    void wraps_and_reads_in_order()
    {
        SByteCycleArray ring(8);
        const unsigned char a[6] = {1, 2, 3, 4, 5, 6};
        QVERIFY(ring.Write(a, 6));
        unsigned char b = 0;
        for (int i = 0; i < 4; ++i)
            QVERIFY(ring.Read(b));
        // Ends exactly at the end of the storage: the position becomes 0.
        QVERIFY(ring.Write(a, 2));
        QCOMPARE(ring.m_nWritePos.load(), 0u);
        QVERIFY(ring.Write(a, 3)); // wraps; the ring is now full (size - 1)
        QCOMPARE(ring.Count(), 7u);
        std::vector<unsigned char> got;
        while (ring.Read(b))
            got.push_back(b);
        QCOMPARE(got, (std::vector<unsigned char>{5, 6, 1, 2, 1, 2, 3}));
        QVERIFY(ring.IsEmpty());
    }

    void clear_drops_unread_bytes()
    {
        SByteCycleArray ring(16);
        const unsigned char a[5] = {1, 2, 3, 4, 5};
        ring.Write(a, 5);
        ring.Clear();
        unsigned char b;
        QVERIFY(!ring.Read(b));
        ring.Write(a, 1);
        QVERIFY(ring.Read(b));
        QCOMPARE(b, (unsigned char)1);
    }

    // One block of a whole lap or more can never be held: it is dropped
    // whole and nothing outside the storage is touched.
    void oversize_block_stays_inside_the_storage_data()
    {
        QTest::addColumn<unsigned>("length");
        QTest::newRow("one lap") << 64u;
        QTest::newRow("one lap and one") << 65u;
        QTest::newRow("several laps") << 1000u;
    }
    void oversize_block_stays_inside_the_storage()
    {
        QFETCH(unsigned, length);
        std::vector<unsigned char> memory(64 + 2 * 32, 0xEE);
        {
            SByteCycleArray ring(memory.data() + 32, 64);
            const unsigned char fill[3] = {9, 9, 9};
            ring.Write(fill, 3); // not at position 0
            std::vector<unsigned char> big(length, 0x42);
            QVERIFY(!ring.Write(big.data(), length));
            QCOMPARE(ring.Count(), 3u);
            QVERIFY(ring.Write(big.data(), 63 - 3)); // the largest that fits
        }
        for (int i = 0; i < 32; ++i)
        {
            QCOMPARE(memory[i], (unsigned char)0xEE);
            QCOMPARE(memory[32 + 64 + i], (unsigned char)0xEE);
        }
    }

    void wait_returns_when_data_is_there()
    {
        SByteCycleArray ring(16);
        QVERIFY(!ring.WaitForData(std::chrono::milliseconds(2)));
        std::thread writer(
            [&]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                const unsigned char a = 7;
                ring.Write(&a, 1);
            });
        bool woke = false;
        for (int i = 0; i < 20000 && !woke; ++i) // up to 20 s of 1 ms polls
            woke = ring.WaitForData(std::chrono::milliseconds(1));
        writer.join();
        QVERIFY(woke);
    }

    // A producer thread writes a counting sequence in blocks of varying size
    // (keeping within the free room, as the protocol does); the consumer
    // takes it with Read, Peek/Advance and sleeping waits and checks every
    // byte in order.
    void producer_and_consumer_race()
    {
        constexpr unsigned SIZE = 4096;
        constexpr unsigned long long TOTAL = 24ull << 20;
        SByteCycleArray ring(SIZE);
        std::atomic<bool> failed{false};

        std::thread producer(
            [&]
            {
                unsigned char block[SIZE];
                unsigned long long next = 0;
                unsigned x = 12345;
                while (next < TOTAL && !failed.load(std::memory_order_relaxed))
                {
                    x = x * 1103515245u + 12345u;
                    unsigned n = 1 + (x >> 16) % 700;
                    const unsigned room = SIZE - 1 - ring.Count();
                    if (n > room)
                    {
                        if (room == 0)
                        {
                            std::this_thread::yield();
                            continue;
                        }
                        n = room;
                    }
                    if (n > TOTAL - next)
                        n = unsigned(TOTAL - next);
                    for (unsigned i = 0; i < n; ++i)
                        block[i] = static_cast<unsigned char>((next + i) * 7 + ((next + i) >> 8));
                    if (!ring.Write(block, n))
                        failed = true;
                    next += n;
                    if ((x >> 8) % 16 == 0) // now and then let the consumer fall asleep
                        std::this_thread::sleep_for(std::chrono::microseconds(300));
                }
            });

        unsigned long long seen = 0;
        unsigned long long firstBad = ~0ull;
        unsigned turn = 0;
        while (seen < TOTAL && firstBad == ~0ull)
        {
            if (!ring.WaitForData(std::chrono::milliseconds(1000)))
                break;
            auto expect = [&](unsigned char b)
            {
                if (b != static_cast<unsigned char>(seen * 7 + (seen >> 8)) && firstBad == ~0ull)
                    firstBad = seen;
                ++seen;
            };
            if (++turn % 2)
            {
                unsigned char b;
                for (int i = 0; i < 100 && ring.Read(b); ++i)
                    expect(b);
            }
            else
            {
                const unsigned char* p = nullptr;
                const unsigned n = ring.Peek(p);
                for (unsigned i = 0; i < n; ++i)
                    expect(p[i]);
                ring.Advance(n);
            }
        }
        failed = failed || seen != TOTAL || firstBad != ~0ull;
        producer.join();
        QVERIFY2(firstBad == ~0ull, qPrintable(QString("first wrong byte at %1").arg(firstBad)));
        QCOMPARE(seen, TOTAL);
        QVERIFY(!failed);
    }
};

QTEST_GUILESS_MAIN(TestRingBuffer)
#include "tst_ring_buffer.moc"
