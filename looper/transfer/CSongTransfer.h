// One song transfer between the pedal and a WAV file: export (pedal to file) or import
// (file to pedal), with the vendor commands, the block plan and the converter.
// Every command's result is checked: a failure stops the transfer with a message and never
// reports it complete; a cancelled transfer stops before its next block without a message.
//
// Ownership: uses the caller's device and listener, owns its buffers and converter.
// Thread: the transfer worker (one run at a time). Result of run: true when complete.
#pragma once

#include "audio/CSongConverter.h"
#include "audio/WaveHeader.h"
#include "device/CMassStorageDevice.h"

#include <QString>

#include <atomic>
#include <string>
#include <vector>

class QFile;
class QIODevice;

enum EWorkRequest
{
    WORK_NONE = 0,
    WORK_EXPORT = 1,
    WORK_IMPORT = 2
};

struct STransferJob
{
    int request = WORK_NONE;
    std::string devicePath;
    uint8_t model = 0;
    QString exportPath;
    QString importPath;
};

// What a transfer tells the dialog. Called on the transfer's thread.
class CTransferListener
{
public:
    virtual ~CTransferListener() = default;
    virtual void progress(int position) = 0; // 0 to 100
    virtual void message(const QString& text) = 0;
    virtual void buttons(bool enabled) = 0;
};

class CSongTransfer
{
public:
    CSongTransfer(CMassStorageDevice& device, CTransferListener& listener,
                  const std::atomic<bool>& cancel);

    bool run(const STransferJob& job);

    // The header of the last import file (for the caller's display and for tests).
    const SWaveHeader& wave_header() const { return m_header; }

private:
    enum EOutcome
    {
        OUTCOME_DONE,
        OUTCOME_FAILED,   // message already given
        OUTCOME_CANCELLED // no message
    };

    bool export_song(const STransferJob& job);
    bool import_song(const STransferJob& job);
    EOutcome export_blocks(QIODevice& file, const STransferJob& job, uint32_t songLength,
                           uint64_t& dataSize);
    EOutcome import_rounds(QFile& file, const STransferJob& job, uint64_t dataSize,
                           uint64_t& streamLength);
    bool send_block(uint8_t* data, uint32_t length);

    CMassStorageDevice& m_device;
    CTransferListener& m_listener;
    const std::atomic<bool>& m_bCancel;
    CSongConverter m_converter;
    SWaveHeader m_header;
    std::vector<uint8_t> m_vecIn;
    std::vector<uint8_t> m_vecOut;
};
