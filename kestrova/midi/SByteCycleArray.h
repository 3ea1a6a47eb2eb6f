// Byte ring buffer between the MIDI input thread (the one writer) and the
// GUI thread (the one reader).
//
// Ownership: owns its storage unless built over an external one.
// Threads: Write/Signal from the producer only; Read/Peek/Advance/Clear/
// WaitForData from the consumer only. The bytes and both positions are
// lock-free (release on publish, acquire on take). The only lock is the one
// a sleeping consumer waits on, and the producer touches it only while the
// consumer is actually asleep.
// Failure: none reported. There is no full state: a writer that outruns the
// reader overwrites the oldest unread bytes (the protocol's checksums reject
// what is left). A single write longer than the capacity can never be held
// whole, so it is dropped and Write returns false.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

struct SByteCycleArray
{
    explicit SByteCycleArray(unsigned int size);
    // Uses storage the caller keeps alive for the buffer's lifetime.
    SByteCycleArray(unsigned char* storage, unsigned int size);
    ~SByteCycleArray();

    SByteCycleArray(const SByteCycleArray&) = delete;
    SByteCycleArray& operator=(const SByteCycleArray&) = delete;

    // Producer. Appends n bytes and publishes them; wakes a waiting consumer.
    // False when n is larger than one lap of the ring (nothing written).
    bool Write(const unsigned char* p, unsigned int n);

    // Consumer. False when empty; otherwise takes one byte.
    bool Read(unsigned char& b)
    {
        const unsigned int r = m_nReadPos.load(std::memory_order_relaxed);
        if (r == m_nWritePos.load(std::memory_order_acquire))
            return false;
        b = m_pBuf[r];
        m_nReadPos.store(r + 1 == m_nSize ? 0 : r + 1, std::memory_order_release);
        return true;
    }

    // Consumer. Points p at the unread bytes that lie contiguously from the
    // read position and returns how many there are (0 when empty). The bytes
    // stay unread until Advance.
    unsigned int Peek(const unsigned char*& p) const
    {
        const unsigned int r = m_nReadPos.load(std::memory_order_relaxed);
        const unsigned int w = m_nWritePos.load(std::memory_order_acquire);
        p = m_pBuf + r;
        return w >= r ? w - r : m_nSize - r;
    }
    // Consumer. Marks n bytes returned by Peek as read.
    void Advance(unsigned int n)
    {
        unsigned int r = m_nReadPos.load(std::memory_order_relaxed) + n;
        if (r >= m_nSize)
            r -= m_nSize;
        m_nReadPos.store(r, std::memory_order_release);
    }

    // Consumer. Drops every unread byte.
    void Clear()
    {
        m_nReadPos.store(m_nWritePos.load(std::memory_order_acquire), std::memory_order_release);
    }

    bool IsEmpty() const
    {
        return m_nReadPos.load(std::memory_order_relaxed) ==
               m_nWritePos.load(std::memory_order_acquire);
    }
    // Unread byte count; exact on the consumer side, a lower bound of the free
    // room on the producer side.
    unsigned int Count() const
    {
        const unsigned int r = m_nReadPos.load(std::memory_order_acquire);
        const unsigned int w = m_nWritePos.load(std::memory_order_acquire);
        return w >= r ? w - r : m_nSize - r + w;
    }
    unsigned int Capacity() const { return m_nSize; }

    // Consumer. Sleeps until unread bytes exist or the time has passed,
    // without using the processor. True when bytes are waiting.
    bool WaitForData(std::chrono::microseconds timeout);

    unsigned char* m_pBuf;
    unsigned int m_nSize;
    std::atomic<unsigned int> m_nReadPos;
    std::atomic<unsigned int> m_nWritePos;
    bool m_bExternal;

private:
    // Wake-up path only; never taken while bytes flow to an awake reader.
    std::atomic<bool> m_bReaderWaiting{false};
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCondition;
};
