/*
 * Holds one heap array with its frame count and frame size, and frees the old array when another
 * replaces it. Assignment, and a copy into an empty store, allocate through SetNumSamples, which
 * frees before it allocates, so the old contents are gone even if the allocation fails. TakeBuffer
 * followed by SetBuffer on another store moves an array without copying it.
 */
#include "audio/CWaveBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

CWaveBuffer::CWaveBuffer(const CWaveBuffer& other)
{
    *this = other;
}

CWaveBuffer& CWaveBuffer::operator=(const CWaveBuffer& other)
{
    if (this == &other)
        return *this;
    if (SetNumSamples(other.m_nNumSamples, other.m_nBytesPerSample) && m_pBuffer)
        std::memcpy(m_pBuffer, other.m_pBuffer, size_t(m_nNumSamples) * size_t(m_nBytesPerSample));
    return *this;
}

CWaveBuffer::~CWaveBuffer()
{
    release();
}

void CWaveBuffer::release()
{
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
    m_nNumSamples = 0;
}

bool CWaveBuffer::SetNumSamples(quint32 n, quint32 bytesPerSample)
{
    release();
    m_nBytesPerSample = bytesPerSample;
    const size_t bytes = size_t(n) * size_t(bytesPerSample);
    if (bytes == 0)
        return true;
    m_pBuffer = new (std::nothrow) unsigned char[bytes];
    if (!m_pBuffer)
        return false;
    m_nNumSamples = n;
    return true;
}

void CWaveBuffer::SetBuffer(unsigned char* p, quint32 n, quint32 bytesPerSample)
{
    // Adopting the array already held must not free it first.
    if (p != m_pBuffer)
        delete[] m_pBuffer;
    m_pBuffer = p;
    m_nNumSamples = p ? n : 0;
    m_nBytesPerSample = bytesPerSample;
}

unsigned char* CWaveBuffer::TakeBuffer()
{
    unsigned char* p = m_pBuffer;
    m_pBuffer = nullptr;
    m_nNumSamples = 0;
    return p;
}

void CWaveBuffer::CopyBuffer(const unsigned char* src, quint32 n, quint32 bytesPerSample)
{
    if (!m_pBuffer && !SetNumSamples(n, bytesPerSample))
        return;
    // With 100 stored frames of 4 bytes, an offer of 150 frames copies 400 bytes, and one of 50
    // copies 200 and leaves zeros after them.
    const size_t capacity = size_t(m_nNumSamples) * size_t(m_nBytesPerSample);
    // Never copy past the array, whatever frame size the caller names.
    const size_t bytes =
        std::min(capacity, size_t(std::min(m_nNumSamples, n)) * size_t(bytesPerSample));
    if (bytes == 0 || !src)
        return;
    std::memset(m_pBuffer, 0, capacity);
    std::memcpy(m_pBuffer, src, bytes);
}
