#include "midi/SByteCycleArray.h"

#include <cstring>

SByteCycleArray::SByteCycleArray(unsigned int size)
    : m_pBuf(new unsigned char[size ? size : 1]), m_nSize(size ? size : 1), m_nReadPos(0),
      m_nWritePos(0), m_bExternal(false)
{
}

SByteCycleArray::SByteCycleArray(unsigned char* storage, unsigned int size)
    : m_pBuf(storage), m_nSize(size), m_nReadPos(0), m_nWritePos(0), m_bExternal(true)
{
}

SByteCycleArray::~SByteCycleArray()
{
    if (!m_bExternal)
        delete[] m_pBuf;
}

bool SByteCycleArray::Write(const unsigned char* p, unsigned int n)
{
    if (n == 0)
        return true;
    // A block of a whole lap or more would land on its own start and read as
    // empty (or overwrite itself): such a message cannot be delivered anyway.
    if (n >= m_nSize)
        return false;

    const unsigned int w = m_nWritePos.load(std::memory_order_relaxed);
    const unsigned int first = n < m_nSize - w ? n : m_nSize - w;
    std::memcpy(m_pBuf + w, p, first);
    if (first < n)
        std::memcpy(m_pBuf, p + first, n - first);
    unsigned int end = w + n;
    if (end >= m_nSize)
        end -= m_nSize;

    // Sequentially consistent publish pairs with the reader's flag store in
    // WaitForData: either the reader sees these bytes before it sleeps, or
    // this side sees the reader asleep and wakes it.
    m_nWritePos.store(end, std::memory_order_seq_cst);
    if (m_bReaderWaiting.load(std::memory_order_seq_cst))
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_wakeCondition.notify_one();
    }
    return true;
}

bool SByteCycleArray::WaitForData(std::chrono::microseconds timeout)
{
    if (!IsEmpty())
        return true;
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    m_bReaderWaiting.store(true, std::memory_order_seq_cst);
    const bool ready =
        m_wakeCondition.wait_for(lock, timeout,
                                 [this]
                                 {
                                     return m_nReadPos.load(std::memory_order_relaxed) !=
                                            m_nWritePos.load(std::memory_order_seq_cst);
                                 });
    m_bReaderWaiting.store(false, std::memory_order_relaxed);
    return ready;
}
