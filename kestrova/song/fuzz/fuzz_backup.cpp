// A song back-up as it is read before a restore: its manifest, the checks
// on the file names it gives, and a song file against the manifest's
// format. Input: the manifest's length (2 bytes, little-endian, cut to
// what follows), the manifest, then the bytes of one song file.
//
// Whatever a manifest says, an accepted one names only slots the model has,
// once each, plain file names inside the folder, lengths a slot can hold
// and a SHA-256 each; written again it reads back the same.
#include "FuzzHarness.h"

#include "device/ModelInfo.h"
#include "song/CSongBackup.h"

#include <QSet>

#include <algorithm>
#include <cctype>

namespace
{
std::string manifest(const std::string& modelId, const std::string& songs)
{
    return "{\"format\":\"kestrova-song-backup\",\"version\":1,\"model\":\"PULSE TRACK\","
           "\"model_id\":" +
           modelId +
           ",\"firmware\":\"1.2.3\",\"date\":\"2026-01-02T03:04:05Z\",\"sample_rate\":46875,"
           "\"channels\":1,\"bits_per_sample\":24,\"songs\":[" +
           songs + "]}";
}

std::string song(int slot, const std::string& file, int bytes)
{
    return "{\"slot\":" + std::to_string(slot) + ",\"file\":\"" + file +
           "\",\"bytes\":" + std::to_string(bytes) + ",\"sha256\":\"" + std::string(64, 'a') +
           "\"}";
}

std::string input(const std::string& json, const std::string& file)
{
    std::string in;
    in += char(json.size() & 0xFF);
    in += char((json.size() >> 8) & 0xFF);
    return in + json + file;
}

std::string wav(unsigned int channels, unsigned int frames)
{
    const QByteArray samples(int(frames * channels * 3), '\x11');
    const QByteArray file = SongBackup::raw_wav(samples, channels, 46875, 24);
    return std::string(file.constData(), size_t(file.size()));
}
} // namespace

std::vector<SFuzzSeed> fuzz_seeds()
{
    const std::string one = song(1, "Song 001.wav", 192 * 3);
    return {
        {"one_song", input(manifest("10002", one), wav(1, 192))},
        {"two_songs",
         input(manifest("10002", one + "," + song(30, "Song 030.wav", 192)), wav(1, 64))},
        {"no_songs", input(manifest("10002", ""), "")},
        {"model_id_text", input("{\"format\":\"kestrova-song-backup\",\"version\":1,"
                                "\"model_id\":\"10002\",\"songs\":[]}",
                                "")},
        {"model_id_huge", input(manifest("1e300", ""), "")},
        {"resource_name", input(manifest("10002", song(2, ":/Song 002.wav", 192)), "")},
        {"stream_name", input(manifest("10002", song(2, "Song.wav:x", 192)), "")},
        {"device_name", input(manifest("10002", song(2, "CON.wav", 192)), "")},
        {"slot_twice", input(manifest("10002", one + "," + one), "")},
        {"stereo_model", input(manifest("10006", song(1, "Song 001.wav", 372)), wav(2, 62))},
        {"not_json", input("{\"songs\":[", "RIFF")},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t length = std::min<size_t>(data[0] | (size_t(data[1]) << 8), size - 2);
    const QByteArray json(reinterpret_cast<const char*>(data + 2), int(length));
    const QByteArray file(reinterpret_cast<const char*>(data + 2 + length), int(size - 2 - length));

    SBackupManifest m;
    QString error;
    if (!SongBackup::parse_manifest(json, m, error))
    {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    const SModelInfo* model = get_model_info(m.model_id);
    FUZZ_CHECK(model != nullptr && model->nand_config != nullptr);
    const SNandFlashConfig& nand = *model->nand_config;
    const unsigned long long largest = static_cast<unsigned long long>(nand.max_song_blocks) *
                                       nand.pages_per_block * nand.page_data_size;
    FUZZ_CHECK(m.songs.size() <= int(model->song_count));
    QSet<unsigned int> seen;
    for (const SBackupSong& s : m.songs)
    {
        FUZZ_CHECK(s.slot >= 1 && s.slot <= model->song_count && !seen.contains(s.slot));
        seen.insert(s.slot);
        FUZZ_CHECK(s.bytes > 0 && s.bytes <= largest && s.bytes % nand.frame_size == 0);
        FUZZ_CHECK(s.sha256.size() == 64 &&
                   std::all_of(s.sha256.begin(), s.sha256.end(),
                               [](char c) { return std::isxdigit(uchar(c)) != 0; }));
        // One name inside the folder: no path, no stream, no resource.
        FUZZ_CHECK(SongBackup::is_plain_file_name(s.file));
        FUZZ_CHECK(!s.file.contains('/') && !s.file.contains('\\') && !s.file.contains(':'));
        FUZZ_CHECK(s.file != "." && s.file != "..");
    }

    SBackupManifest again;
    FUZZ_CHECK(SongBackup::parse_manifest(SongBackup::manifest_json(m), again, error));
    FUZZ_CHECK(again.model_id == m.model_id && again.songs.size() == m.songs.size());
    for (int i = 0; i < m.songs.size(); ++i)
    {
        FUZZ_CHECK(again.songs[i].slot == m.songs[i].slot);
        FUZZ_CHECK(again.songs[i].bytes == m.songs[i].bytes);
        // JSON has no way to carry half a surrogate pair.
        FUZZ_CHECK(again.songs[i].file == m.songs[i].file || !m.songs[i].file.isValidUtf16());
        FUZZ_CHECK(again.songs[i].sha256 == m.songs[i].sha256);
    }

    QByteArray samples;
    if (SongBackup::read_raw_wav(file, m, samples, error))
        FUZZ_CHECK(samples.size() <= file.size());
    else
        FUZZ_CHECK(!error.isEmpty());
    return 0;
}
