/*
 * Moves one song between the pedal and a WAV file, in either direction. run opens the device,
 * hands the job to export_song or import_song and closes the device again. Each of these checks
 * its input, disables the buttons and lets a block loop convert the data through shared buffers.
 * What depends on the final size comes last: the WAV header on export, the song length command on
 * import. The function that detects a failure gives its message, so callers only pass the outcome
 * up.
 */
#include "transfer/CSongTransfer.h"

#include "device/LooperModels.h"
#include "device/ScsiCommand.h"
#include "transfer/TransferPlan.h"
#include "transfer/ZuviviTexts.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cstring>

namespace
{
constexpr size_t IMPORT_BUFFER = 1024 * 1024;
// Both round sizes hold whole frames: 196608 bytes are 32768 stereo frames of 6 bytes, and 131072
// bytes are 32768 stereo frames of 4.
constexpr uint32_t ROUND_24_BIT = 196608;
constexpr uint32_t ROUND_16_BIT = 131072;
// The largest song whose exported data size (about 1.03 times longer) fits a WAV file.
constexpr uint32_t MAX_EXPORT_SONG = 4000000000u;

QString text(const char* t)
{
    return QCoreApplication::translate("ZuviviTexts", t);
}

// Reads the lowest byte first: hex 10 27 00 00 gives 10000. The casts keep a top byte of 128 or
// more out of an int's sign bit.
uint32_t get_u32(const uint8_t* p)
{
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
} // namespace

CSongTransfer::CSongTransfer(CMassStorageDevice& device, CTransferListener& listener,
                             const std::atomic<bool>& cancel)
    : m_device(device), m_listener(listener), m_bCancel(cancel)
{
}

bool CSongTransfer::run(const STransferJob& job)
{
    bool complete = false;
    if (!m_device.Open(job.devicePath, STORAGE_ACCESS_READ | STORAGE_ACCESS_WRITE,
                       STORAGE_SHARE_READ | STORAGE_SHARE_WRITE))
    {
        // The user chose a file and waits for something to happen: say why nothing does.
        m_listener.message(text(ZuviviTexts::DEVICE_OPEN_ERROR));
    }
    else if (job.request == WORK_EXPORT)
    {
        complete = export_song(job);
    }
    else if (job.request == WORK_IMPORT)
    {
        complete = import_song(job);
    }
    m_device.Close();
    m_listener.progress(0);
    return complete;
}

bool CSongTransfer::export_song(const STransferJob& job)
{
    uint8_t info[LOOPER_SONG_INFO_SIZE] = {};
    if (!ScsiCommandIn(m_device, make_command(CMD_READ_SONG_INFO), sizeof(info), info))
    {
        m_listener.message(text(ZuviviTexts::RECEIVE_FAILED));
        return false;
    }
    // Byte 0 is a status and the length follows it in bytes 1 to 4. A status of 1 or a length of 0
    // counts as no song.
    const uint32_t songLength = get_u32(info + 1);
    if (info[0] == 1 || songLength == 0)
    {
        m_listener.message(text(ZuviviTexts::EXPORT_NOT_FOUND));
        return false;
    }
    if (songLength > MAX_EXPORT_SONG)
    {
        m_listener.message(text(ZuviviTexts::SONG_TOO_LONG));
        return false;
    }

    // Written beside the target and put in its place only when complete: a file that was
    // there stays whole until then, and a failed export leaves nothing of its own.
    QSaveFile file(job.exportPath);
    if (!file.open(QIODevice::WriteOnly))
    {
        m_listener.message(text(ZuviviTexts::FILE_CREATION_ERROR));
        return false;
    }
    // Disabled only now, so the refusals above can return without enabling the buttons again; from
    // here on each exit has to.
    m_listener.buttons(false);
    uint64_t dataSize = 0;
    EOutcome outcome = export_blocks(file, job, songLength, dataSize);
    if (outcome == OUTCOME_DONE)
    {
        // The data size is known only after the last block. The song limit keeps it within the
        // header's 32 bits: 4000000000 times 1.03 is 4120000000, below 4294967295.
        const auto header =
            make_export_header(looper_model(job.model).channels, static_cast<uint32_t>(dataSize));
        // The header goes over the zeros at the start. commit comes last in the chain, so a failed
        // seek or write never replaces the target.
        if (!file.seek(0) ||
            file.write(reinterpret_cast<const char*>(header.data()), qint64(header.size())) !=
                qint64(header.size()) ||
            !file.commit())
        {
            m_listener.message(text(ZuviviTexts::FILE_WRITE_ERROR));
            outcome = OUTCOME_FAILED;
        }
    }
    if (outcome != OUTCOME_DONE)
    {
        // A file with a zero header and part of a song is worse than none.
        file.cancelWriting();
        m_listener.buttons(true);
        return false;
    }
    m_listener.message(text(ZuviviTexts::RECEIVE_COMPLETE));
    m_listener.buttons(true);
    return true;
}

CSongTransfer::EOutcome CSongTransfer::export_blocks(QIODevice& file, const STransferJob& job,
                                                     uint32_t songLength, uint64_t& dataSize)
{
    // Keeps the header's place free, so the blocks can be written straight through and export_song
    // fills it in afterwards.
    const char zeros[EXPORT_HEADER_SIZE] = {};
    if (file.write(zeros, sizeof(zeros)) != qint64(sizeof(zeros)))
    {
        m_listener.message(text(ZuviviTexts::FILE_WRITE_ERROR));
        return OUTCOME_FAILED;
    }
    const SLooperModel& model = looper_model(job.model);
    const std::vector<SExportBlock> blocks = plan_export(songLength, model.pageSize);
    m_converter.set_export(model.channels == 2);
    m_vecIn.assign(LOOPER_SONG_BLOCK, 0);
    m_vecOut.resize(CSongConverter::output_capacity(LOOPER_SONG_BLOCK));
    dataSize = 0;
    for (size_t k = 0; k < blocks.size(); ++k)
    {
        if (m_bCancel.load())
            return OUTCOME_CANCELLED;
        const SExportBlock& block = blocks[k];
        // transferBytes is what the pedal is asked for and has to fit m_vecIn, one
        // LOOPER_SONG_BLOCK; only the first convertBytes of it are converted.
        if (!ScsiCommandIn(m_device, make_command(CMD_READ_SONG_DATA), block.transferBytes,
                           m_vecIn.data()))
        {
            m_listener.message(text(ZuviviTexts::RECEIVE_FAILED));
            return OUTCOME_FAILED;
        }
        const size_t written = m_converter.ConvertFromPedal(m_vecIn.data(), block.convertBytes,
                                                            m_vecOut.data(), block.position);
        if (file.write(reinterpret_cast<const char*>(m_vecOut.data()), qint64(written)) !=
            qint64(written))
        {
            m_listener.message(text(ZuviviTexts::FILE_WRITE_ERROR));
            return OUTCOME_FAILED;
        }
        dataSize += written;
        m_listener.progress(progress_after(k + 1, blocks.size()));
    }
    return OUTCOME_DONE;
}

bool CSongTransfer::import_song(const STransferJob& job)
{
    QFile file(job.importPath);
    if (!file.open(QIODevice::ReadOnly))
    {
        m_listener.message(text(ZuviviTexts::CANT_OPEN_FILE));
        return false;
    }
    uint8_t head[IMPORT_HEADER_READ] = {};
    const qint64 got = file.read(reinterpret_cast<char*>(head), sizeof(head));
    SWaveHeader header;
    if (got <= 0 || !parse_import_header(head, size_t(got), header))
    {
        m_listener.message(text(ZuviviTexts::FORMAT_WRONG));
        return false;
    }
    m_header = header;
    // The header's data size is only a claim: the file decides how much there is.
    const qint64 available = std::max<qint64>(0, file.size() - qint64(header.data_offset()));
    // available is never negative, so a data offset past the end of the file cannot turn into a
    // huge unsigned size. A header that claims 1000 bytes where 600 are present gives 600.
    const uint64_t dataSize = std::min<uint64_t>(header.dataSize, uint64_t(available));
    if (dataSize < header.blockAlign)
    {
        m_listener.message(text(ZuviviTexts::NO_AUDIO_DATA));
        return false;
    }

    m_listener.buttons(false);
    uint8_t info[LOOPER_SONG_INFO_SIZE] = {};
    uint64_t streamLength = 0;
    EOutcome outcome = OUTCOME_FAILED;
    if (!ScsiCommandIn(m_device, make_command(CMD_READ_SONG_INFO), sizeof(info), info))
        m_listener.message(text(ZuviviTexts::SEND_FAILED));
    else if (!file.seek(qint64(header.data_offset())))
        m_listener.message(text(ZuviviTexts::FILE_READ_ERROR));
    else
        outcome = import_rounds(file, job, dataSize, streamLength);

    if (outcome == OUTCOME_DONE)
    {
        // Sent after the last block, in the layout export_song reads: 100000 (hex 186A0) becomes
        // 00 A0 86 01 00. Four length bytes are enough, as import_rounds refuses a longer stream.
        uint8_t length[LOOPER_SONG_INFO_SIZE] = {
            0, uint8_t(streamLength), uint8_t(streamLength >> 8), uint8_t(streamLength >> 16),
            uint8_t(streamLength >> 24)};
        if (!ScsiCommandOut(m_device, make_command(CMD_SET_SONG_LENGTH), sizeof(length), length))
        {
            m_listener.message(text(ZuviviTexts::SEND_FAILED));
            outcome = OUTCOME_FAILED;
        }
    }
    // Every path since the buttons were disabled passes here. The completion message comes after
    // it, the other way round from export_song.
    m_listener.buttons(true);
    if (outcome != OUTCOME_DONE)
        return false;
    m_listener.message(text(ZuviviTexts::SEND_COMPLETE));
    return true;
}

// Converted rounds need not end on a block boundary, so the rest is carried into the next round.
// If a block were 65536 bytes, a carry of 10000 and a round giving 60000 would make 70000: one
// block is sent and 4464 bytes are carried.
CSongTransfer::EOutcome CSongTransfer::import_rounds(QFile& file, const STransferJob& job,
                                                     uint64_t dataSize, uint64_t& streamLength)
{
    const SLooperModel& model = looper_model(job.model);
    const uint32_t roundBytes = m_header.bitsPerSample == 24 ? ROUND_24_BIT : ROUND_16_BIT;
    const std::vector<SImportRound> rounds = plan_import(dataSize, roundBytes);
    m_converter.set_import(model.channels == 2, m_header.blockAlign, m_header.sampleRate);
    m_vecIn.assign(roundBytes, 0);
    m_vecOut.assign(IMPORT_BUFFER, 0);
    static_assert(LOOPER_SONG_BLOCK + 4 * ROUND_24_BIT + 64 <= IMPORT_BUFFER,
                  "round fits the buffer");
    size_t carried = 0;
    streamLength = 0;
    for (size_t k = 0; k < rounds.size(); ++k)
    {
        if (m_bCancel.load())
            return OUTCOME_CANCELLED;
        const SImportRound& round = rounds[k];
        if (file.read(reinterpret_cast<char*>(m_vecIn.data()), round.bytes) != qint64(round.bytes))
        {
            m_listener.message(text(ZuviviTexts::FILE_READ_ERROR));
            return OUTCOME_FAILED;
        }
        const size_t advanced = m_converter.ConvertToPedal(
            m_vecIn.data(), round.bytes, m_vecOut.data() + carried, round.position, carried);
        streamLength += advanced;
        // Checked before this round's blocks are sent, because the length command has only 32 bits
        // for the total.
        if (streamLength > UINT32_MAX)
        {
            m_listener.message(text(ZuviviTexts::FILE_TOO_LONG));
            return OUTCOME_FAILED;
        }
        const size_t filled = carried + advanced;
        size_t sent = 0;
        while (filled - sent >= LOOPER_SONG_BLOCK)
        {
            if (!send_block(m_vecOut.data() + sent, LOOPER_SONG_BLOCK))
                return OUTCOME_FAILED;
            sent += LOOPER_SONG_BLOCK;
        }
        carried = filled - sent;
        // Moves the rest to the front, where the next round's output is added behind it; memmove,
        // because source and target can overlap.
        std::memmove(m_vecOut.data(), m_vecOut.data() + sent, carried);
        // The last round reports nothing here, since its tail may still have to be sent; 100
        // follows after that.
        if (k + 1 < rounds.size())
            m_listener.progress(progress_after(k + 1, rounds.size()));
    }
    if (carried > 0)
    {
        // Rounds the tail up to whole pages: with 512-byte pages, 1000 bytes would become 1024,
        // the last 24 of them zero. streamLength leaves this padding out, so the length set
        // afterwards is that of the song alone.
        const size_t padded = (carried + model.pageSize - 1) / model.pageSize * model.pageSize;
        std::memset(m_vecOut.data() + carried, 0, padded - carried);
        if (!send_block(m_vecOut.data(), static_cast<uint32_t>(padded)))
            return OUTCOME_FAILED;
    }
    m_listener.progress(100);
    return OUTCOME_DONE;
}

bool CSongTransfer::send_block(uint8_t* data, uint32_t length)
{
    if (ScsiCommandOut(m_device, make_command(CMD_WRITE_SONG_DATA), length, data))
        return true;
    m_listener.message(text(ZuviviTexts::SEND_FAILED));
    return false;
}
