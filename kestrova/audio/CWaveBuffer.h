// Owning store of a clip's sample bytes: frames interleaved by channel,
// exactly as in a WAV data chunk. The array comes from array new and is
// released with array delete; a frame count of 0 means a null array.
//
// Thread: any, not shared. Copies are deep. Allocation failure leaves the
// store empty and is reported by SetNumSamples returning false.
#pragma once

#include <QtGlobal>

class CWaveBuffer
{
public:
    CWaveBuffer() = default;
    CWaveBuffer(const CWaveBuffer& other);
    CWaveBuffer& operator=(const CWaveBuffer& other);
    virtual ~CWaveBuffer();

    unsigned char* GetBuffer() const { return m_pBuffer; }
    quint32 GetNumSamples() const { return m_nNumSamples; }
    quint32 GetBytesPerSample() const { return m_nBytesPerSample; }

    // Replaces the array by n frames of bytesPerSample bytes (contents
    // undefined). False (store empty) when the memory cannot be had.
    bool SetNumSamples(quint32 n, quint32 bytesPerSample);
    // Adopts p (from array new) as the array.
    void SetBuffer(unsigned char* p, quint32 n, quint32 bytesPerSample);
    // Hands the array to the caller (who then owns it) and empties the store.
    unsigned char* TakeBuffer();
    // Allocates n frames when there is no array yet; then zero-fills the
    // array and copies min(stored frames, n) frames from src. An existing
    // array is never enlarged.
    void CopyBuffer(const unsigned char* src, quint32 n, quint32 bytesPerSample);

private:
    void release();

    quint32 m_nBytesPerSample = 0;
    unsigned char* m_pBuffer = nullptr;
    quint32 m_nNumSamples = 0;
};
