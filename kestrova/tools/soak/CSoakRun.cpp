/*
 * Drives the song store, slot operations, back-up and firmware updater against a virtual pedal
 * with a long random series of operations, some hit by a fault. run cuts the series into segments,
 * each seeded on its own and begun with a fresh pedal and library. For each slot the run keeps a
 * list of the songs it may hold: an operation that fails adds to the list, and check_flash cuts it
 * back to one from the flash itself. check_names and the next operation take the first entry as
 * the truth, so check_flash must run before them.
 */
#include "CSoakRun.h"

#include "SongRig.h"

#include "device/tests/LoadTolerance.h"
#include "firmware/CFirmwareUpdater.h"
#include "firmware/CPackFile.h"
#include "song/CSongBackup.h"
#include "song/LooperResultText.h"
#include "tools/packtool/CPackBuilder.h"
#include "util/CEventBase.h"
#include "virtual_pedal/CVirtualDevice.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cstdio>

namespace
{
// Draw weights of the operations, in EOp order.
const unsigned int kOpWeights[] = {30, 15, 12, 8, 8, 5, 8, 8, 8, 6};
// Indexed like kOpWeights, so a new operation needs an entry at the same place in both.
const char* const kOpNames[] = {"import",   "export", "delete", "back-up", "restore",
                                "firmware", "copy",   "move",   "swap",    "rename"};
// Indexed by EFaultKind, for the text of a report.
const char* const kFaultNames[] = {"power cut", "answer lost", "answer late",
                                   "refused",   "bad answer",  "wrong flash sum"};

// Two firmware blocks in the system flash, clear of the old layout's
// song-file flag at 0x10000.
struct SFirmwareBlock
{
    // end is one past the last byte: 0x20000 to 0x40000 is two sectors of 0x10000. size is the
    // length of the image, which may be shorter than the range.
    unsigned start, end, sector;
    int size;
};
const SFirmwareBlock kFirmware[] = {{0x20000, 0x40000, 0x10000, 20000},
                                    {0x80000, 0xA0000, 0x10000, 3000}};

// The same seed and size give the same bytes, so check_firmware can rebuild an image and need not
// store it.
QByteArray firmware_image(int size, unsigned seed)
{
    QByteArray bytes(size, '\0');
    unsigned x = seed * 2654435761u + 12345u;
    for (int i = 0; i < size; ++i)
    {
        // The arithmetic is unsigned and wraps by definition. The byte is taken from bits 16 to
        // 23, because the low bits of such a generator repeat after a short period.
        x = x * 1103515245u + 12345u;
        bytes[i] = char(x >> 16);
    }
    return bytes;
}

QByteArray firmware_layout(const SFirmwareBlock& b)
{
    return QString::asprintf("[FLASH 1]\nTYPE=0\nStart Address=0x%X\nEnd Address=0x%X\n"
                             "Sector Size=0x%X\n",
                             b.start, b.end, b.sector)
        .toLatin1();
}

// Raises the cancel flag at the n-th progress event, as a user's click
// between two pages would.
class CCancelAfter : public QObject
{
public:
    // Holds a reference to the flag, so the flag must outlive the object. With n as 0 it does not
    // fire.
    CCancelAfter(std::atomic<bool>& flag, unsigned int n) : m_flag(flag), m_uLeft(n) {}
    bool event(QEvent* e) override
    {
        if (e->type() == static_cast<QEvent::Type>(EVENT_TYPE_PROGRESS))
        {
            // With n as 2 the first event takes the count to 1 and the second takes it to 0 and
            // sets the flag. The test for a positive count keeps it at 0 afterwards; without it
            // the unsigned value would wrap.
            if (m_uLeft > 0 && --m_uLeft == 0)
                m_flag = true;
            // Progress events end here; others go on to QObject.
            return true;
        }
        return QObject::event(e);
    }

private:
    std::atomic<bool>& m_flag;
    unsigned int m_uLeft;
};

QString song_text(const SSoakSong& s)
{
    // A length of 0 stands for an empty slot throughout the run, whatever the seed.
    return s.length == 0 ? QString("empty")
                         : QString("song %1 (%2 bytes)").arg(s.seed).arg(s.length);
}

QString candidates_text(const std::vector<SSoakSong>& v)
{
    QStringList parts;
    for (const SSoakSong& s : v)
        parts << song_text(s);
    return parts.join(" or ");
}

// Appends at the end and skips a song already listed. The first entry, the song the slot held
// before the operation, therefore keeps its place until check_flash decides.
void add_candidate(std::vector<SSoakSong>& v, const SSoakSong& s)
{
    for (const SSoakSong& c : v)
        if (c == s)
            return;
    v.push_back(s);
}
} // namespace

CSoakRun::CSoakRun(const SSoakOptions& options) : m_options(options), m_rng(options.seed)
{
    // Imports, slot operations and the identification go through these function members, so each
    // can be replaced by another function. The ones set here call the store directly, or the
    // identification below.
    m_fnImport = [](CSoakRun& run, unsigned int slot, std::vector<unsigned char>& data)
    {
        return run.store().write_file(slot, data.data(), static_cast<unsigned int>(data.size()),
                                      nullptr);
    };
    m_fnSlotOperation = [](CSoakRun& run, const SSlotOperation& op)
    { return run.store().run_slot_operation(op); };
    m_fnIdentify = [](CSoakRun& run) { return run.identify_as_window(); };
    QLoggingCategory::setFilterRules("kestrova.song.debug=false");
    use_load_tolerant_timeouts();
    // Questions and messages of the code under test go to the scripted prompt, so no operation
    // waits for a person.
    CPrompt::set_instance(&m_prompt);
    // While a power cut is in force this thread keeps sending an empty SysEx message, 0xF0 0xF7,
    // so data still arrives though the pedal is down. It starts last, when the members set above
    // are ready.
    m_kicker = std::thread(
        [this]
        {
            const unsigned char junk[2] = {0xF0, 0xF7};
            while (!m_bStop)
            {
                // Sleeps before it takes the lock, so the main thread is not held up for the 5 ms.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                std::lock_guard<std::mutex> lock(m_kickMutex);
                if (m_bKick && m_pPedal && !m_pPedal->is_powered())
                    if (auto device = m_pSys->device_at(true, 0))
                        device->deliver(junk, sizeof(junk));
            }
        });
}

CSoakRun::~CSoakRun()
{
    m_bStop = true;
    // The thread uses the members of this object, so it must have ended before they are taken
    // down.
    m_kicker.join();
    end_segment();
    // The registered prompt is a member, so it is withdrawn before it is destroyed.
    CPrompt::set_instance(nullptr);
}

// Both pedals of a segment come from here and are alike, so they can change places behind the same
// connection and store. The firmware ranges are added because the updater erases and writes them.
std::unique_ptr<CVirtualPedal> CSoakRun::make_pedal() const
{
    SVirtualPedalConfig config = SVirtualPedalConfig::for_model(m_pModel->id);
    for (const SFirmwareBlock& b : kFirmware)
        config.add_system_sectors(b.start, b.end, b.sector);
    auto pedal = std::make_unique<CVirtualPedal>(config);
    // Later than any time-out below, so a late answer is one the host gave up on.
    pedal->set_late_answer_ms(m_options.answer_timeout_ms + 250);
    return pedal;
}

void CSoakRun::start_segment(unsigned int modelId)
{
    // Called before the lock is taken: end_segment locks the same mutex, which is not recursive,
    // and would deadlock inside the block below.
    end_segment();
    {
        std::lock_guard<std::mutex> lock(m_kickMutex);
        m_pModel = get_model_info(modelId);
        m_pSys = std::make_unique<CVirtualMidiSystem>();
        // The virtual system has to be the backend before CUSBConnect is made and opened, as the
        // connection is to find the pedal there.
        CMidiBackend::set_instance(m_pSys.get());
        m_pPedal = make_pedal();
        m_pSys->plug(m_pPedal.get());
    }
    m_pConn = std::make_unique<CUSBConnect>();
    // A lost answer costs one wait: short waits keep the run quick, and the
    // pedal answers at full speed well within them.
    CUSBConnect::STimeouts t = m_pConn->timeouts();
    t.read_chunk = t.write_chunk = t.erase = t.checksum = m_options.answer_timeout_ms;
    m_pConn->set_timeouts(t);
    m_pConn->open(0);
    m_pStore = std::make_unique<CLooperSongData>(m_pConn.get());
    // The store draws from the run's generator as well, so its random choices repeat with the
    // seed.
    m_pStore->set_random_source([this] { return static_cast<unsigned int>(m_rng()); });
    m_pStore->set_cancel_flag(&m_bCancel);
    const unsigned int count = m_pModel->song_count;
    // A new pedal is empty: one candidate per slot, the empty song.
    m_vecSlots.assign(count, std::vector<SSoakSong>{SSoakSong()});
    m_vecUnrecorded.assign(count, false);
    m_vecKept.clear();
    m_strPedalKey.clear();
    m_sPlan = SPlan();
    m_strBackupDir.clear();
    m_vecBackup.clear();
    m_uFirmwareSeed = 0;
    m_uProgramViolations = 0;
    // Now and then a second pedal of the model on a port of the same name,
    // plugged in turn with the first.
    m_sOther = SPedalState();
    // With one slot the second condition is not reached and no number is drawn. That is
    // repeatable, as the model follows from the segment.
    m_bTwoPedals = count >= 2 && m_rng() % 2 == 0;
    if (m_bTwoPedals)
    {
        // The second pedal starts as empty as the first, with the other fields of its state at
        // their defaults.
        m_sOther.pedal = make_pedal();
        m_sOther.model = m_vecSlots;
        m_sOther.unrecorded = m_vecUnrecorded;
    }
    // A library and a cache of its own per segment: the same seed makes the
    // same bytes in every segment, and a name must not carry over from
    // another pedal.
    m_pNames.reset();
    m_pCache.reset();
    m_pLibrary.reset();
    const QString libraryPath = m_dir.filePath("library.db");
    // The library object was released above, so the file is no longer in use when it is deleted.
    QFile::remove(libraryPath);
    QDir(m_dir.filePath("songs")).removeRecursively();
    m_pLibrary = std::make_unique<CSongLibrary>(libraryPath);
    m_pCache = std::make_unique<CSongCache>(m_dir.filePath("songs"));
    m_pNames = std::make_unique<CSlotNames>(*m_pLibrary, m_pCache.get());
    m_mapNames.clear();
    m_mapBySha.clear();
    if (!m_pLibrary->is_available())
        violation("the song library does not open: " + m_pLibrary->error());
    // The first connection loads the song table and settles the pedal's identity; fill_pedal below
    // writes through the store that was loaded here.
    host_connects();
    // A full pedal now and then: a swap then goes through the cache.
    if (count >= 8 && m_rng() % 4 != 0)
        fill_pedal(m_rng() % 3 == 0);
}

// May be called with nothing set up, as at the first segment, hence the null tests.
void CSoakRun::end_segment()
{
    std::lock_guard<std::mutex> lock(m_kickMutex);
    m_bKick = false;
    // Taken down from the top: the names use the cache and the library, the store uses the
    // connection, and the connection uses the virtual system. Released in another order, an object
    // could be left with a pointer to one already gone.
    m_pNames.reset();
    m_pCache.reset();
    m_pLibrary.reset();
    m_pStore.reset();
    if (m_pConn)
        m_pConn->close();
    m_pConn.reset();
    // The pedal is unplugged while the system still exists, and the system goes last.
    if (m_pPedal)
        m_pSys->unplug(m_pPedal.get());
    m_pPedal.reset();
    m_sOther = SPedalState();
    if (m_pSys)
        CMidiBackend::set_instance(nullptr);
    m_pSys.reset();
}

// Exchanges what belongs to one pedal: its flash, the songs expected on it, its library key, its
// back-up, its firmware and a broken-off plan. The library, cache, connection and expected names
// stay, as they belong to the host. A new member that describes a pedal has to be added here, or
// one pedal would be judged by the state of the other.
void CSoakRun::swap_pedal_state(SPedalState& o)
{
    {
        // The kicker thread reads m_pPedal and none of the fields below, so the lock covers this
        // pointer alone.
        std::lock_guard<std::mutex> lock(m_kickMutex);
        std::swap(m_pPedal, o.pedal);
    }
    std::swap(m_vecSlots, o.model);
    std::swap(m_vecUnrecorded, o.unrecorded);
    std::swap(m_vecKept, o.kept);
    std::swap(m_strPedalKey, o.key);
    std::swap(m_strBackupDir, o.backup_dir);
    std::swap(m_vecBackup, o.backup);
    std::swap(m_uFirmwareSeed, o.firmware_seed);
    std::swap(m_uProgramViolations, o.program_violations);
    std::swap(m_sPlan, o.plan);
}

// Pulls the plug and puts it back, perhaps on the other pedal and perhaps after the pedal has
// recorded by itself, then goes through what the host does on a connection. Returns whether the
// port opened.
bool CSoakRun::replug(bool mayPlay, bool other)
{
    m_pConn->close();
    m_pSys->unplug(m_pPedal.get());
    // The other pedal of the segment is plugged instead now and then (never
    // in the middle of a firmware repair).
    if (m_bTwoPedals && m_strRepairPack.isEmpty() && (other || m_rng() % 3 == 0))
    {
        // What the last command changed was not recorded on the pedal that
        // goes: its slots may show as unknown until recorded.
        for (unsigned int s : m_vecTouched)
            m_vecUnrecorded[s] = true;
        // The slot numbers belong to the pedal that leaves, so they are marked in its own list
        // before the states change places, and then dropped.
        for (unsigned int s : m_vecFollowed)
            m_vecUnrecorded[s] = true;
        m_vecTouched.clear();
        m_vecFollowed.clear();
        swap_pedal_state(m_sOther);
        ++m_result.pedal_switches;
        m_strOpText += ", the other pedal plugged";
    }
    m_pSys->plug(m_pPedal.get());
    const bool open = m_pConn->open(0);
    // Comes before host_connects, so that the host meets the changed slots when it connects. Left
    // out during a firmware repair.
    if (mayPlay && m_strRepairPack.isEmpty())
        pedal_plays();
    host_connects();
    return open;
}

// A sameLength other than 0 replaces the drawn length. The numbers are drawn either way, so the
// random stream does not depend on it.
SSoakSong CSoakRun::new_song(unsigned int sameLength)
{
    // Whole frames, mostly a few pages, now and then past one block.
    const SNandFlashConfig& c = *m_pModel->nand_config;
    const unsigned int perPage = c.page_data_size / c.frame_size;
    const unsigned int perBlock = perPage * c.pages_per_block;
    // With 4 frames to a page and 64 pages to a block, for example, this gives 1 to 12 frames, and
    // one time in ten 257 to 268.
    unsigned int frames = 1 + static_cast<unsigned int>(m_rng() % (3 * perPage));
    if (m_rng() % 10 == 0)
        frames += perBlock;
    // The seed counter does not repeat within a segment, so two songs made here are told apart by
    // seed even at the same length.
    return SSoakSong{m_uNextSeed++, sameLength ? sameLength : frames * c.frame_size};
}

void CSoakRun::pedal_plays()
{
    // Played on its own between two connections: songs recorded straight
    // into slots, the library not told. A break invites it, most of all
    // into the slot a cut cache swap cleared.
    const unsigned int count = m_pModel->song_count;
    if (m_rng() % 100 >= (m_sPlan.pending ? 60u : 12u))
        return;
    // The store is also what writes the recordings, so it needs the song table of the pedal as it
    // is now.
    if (m_pStore->load_song_info() != ACTION_OK)
        return;
    const unsigned int recordings = m_rng() % 3 == 0 ? 2 : 1;
    for (unsigned int k = 0; k < recordings; ++k)
    {
        unsigned int slot = static_cast<unsigned int>(m_rng() % count);
        if (m_sPlan.pending && m_rng() % 4 != 0)
        {
            // Three times in four a slot of the broken plan is chosen, since that is where a
            // recording can get in the way of finishing the plan.
            slot = m_sPlan.places[m_rng() % m_sPlan.places.size()];
            if (m_sPlan.by_cache && m_rng() % 2 == 0 &&
                decode_slot(*m_pPedal, *m_pModel, m_sPlan.places[1]).empty)
                slot = m_sPlan.places[1];
        }
        // Now and then as long as the song that was there.
        const SNandSlot held = decode_slot(*m_pPedal, *m_pModel, slot);
        // With the same length as before, the length alone cannot show that the slot holds another
        // song.
        const SSoakSong song = new_song(!held.empty && m_rng() % 3 == 0 ? held.length : 0);
        m_strOpText +=
            QString(", the pedal records %1 into slot %2").arg(song_text(song)).arg(slot);
        std::vector<unsigned char> data = song_bytes(song);
        const ELooperActionResult result =
            m_pStore->write_file(slot, data.data(), song.length, nullptr);
        if (result != ACTION_OK)
        {
            violation(QString("the pedal's own recording into slot %1 fails: %2")
                          .arg(slot)
                          .arg(looper_result_text(result)));
            continue;
        }
        // The recording replaces whatever the slot might have held. The library has not seen it,
        // so the slot may show as unknown.
        m_vecSlots[slot] = {song};
        m_vecUnrecorded[slot] = true;
        // settle_model reads this list and leaves the slot out of what the broken plan may have
        // put there.
        m_vecRecordedNow.push_back(slot);
        ++m_result.recorded_between;
    }
}

void CSoakRun::fill_pedal(bool leaveSpare)
{
    // Every empty slot recorded on the pedal (one left empty with
    // leaveSpare): the library learns the songs when the names are
    // checked, as a read would.
    const unsigned int count = m_pModel->song_count;
    // count is not a slot number, so it stands for no spare slot.
    const unsigned int spare = leaveSpare ? static_cast<unsigned int>(m_rng() % count) : count;
    const SNandFlashConfig& c = *m_pModel->nand_config;
    for (unsigned int slot = 0; slot < count; ++slot)
    {
        // Slots in use are skipped, which makes a second call on a full pedal do nothing.
        if (slot == spare || m_vecSlots[slot].front().length != 0)
            continue;
        const SSoakSong song{m_uNextSeed++,
                             (1 + static_cast<unsigned int>(m_rng() % 4)) * c.frame_size};
        std::vector<unsigned char> data = song_bytes(song);
        if (m_pStore->write_file(slot, data.data(), song.length, nullptr) != ACTION_OK)
        {
            violation(QString("filling slot %1 fails").arg(slot));
            // Stops at the first failure: the slots filled so far are in the model, and the rest
            // stay expected as empty.
            return;
        }
        m_vecSlots[slot] = {song};
        m_vecUnrecorded[slot] = true;
    }
}

// Reads the key from the model, the device's auxiliary word and the port name, and lets the songs
// in the store decide. The store must therefore be loaded first.
SPedalIdentity CSoakRun::identify_as_window()
{
    const SPedalMatch match =
        m_pNames->identify(*m_pStore, *m_pConn, m_pModel->id,
                           CSongLibrary::pedal_key(m_pModel->id, m_pConn->m_sDeviceInfo.aux_word,
                                                   QString::fromStdString(m_pPedal->port_name())));
    // Undecided, the user would be asked; the soak answers "a new pedal".
    if (!match.decided)
        ++m_result.undecided;
    return SPedalIdentity{match.key, m_pModel->id};
}

// Does on a connection what the window does, in its order: load, identify, show names, finish a
// broken operation, settle shared blocks and offer kept songs. The model is brought up to date
// along the way, and a step that does not succeed is a violation.
void CSoakRun::host_connects()
{
    if (!m_pLibrary->is_available())
    {
        m_pStore->load_song_info();
        return;
    }
    // As the window: the pedal of the model seen last gives the first
    // load its page hints, and its songs then tell which pedal this is.
    m_pNames->set_pedal(m_pLibrary->last_seen_pedal(
        m_pModel->id, CSongLibrary::pedal_key(m_pModel->id, m_pConn->m_sDeviceInfo.aux_word,
                                              QString::fromStdString(m_pPedal->port_name()))));
    // A hint only helps the load that follows, so it has to come before load_song_info.
    m_pNames->hint_pages(*m_pStore);
    m_pStore->load_song_info();
    const SPedalIdentity pedal = m_fnIdentify(*this);
    // The key is empty on the first connection of a pedal, when there is nothing to compare with.
    if (!m_strPedalKey.isEmpty() && pedal.key != m_strPedalKey)
    {
        // Taken for another pedal than before: no name may be expected.
        m_strOpText += QString(", taken for pedal %1").arg(pedal.key);
        std::fill(m_vecUnrecorded.begin(), m_vecUnrecorded.end(), true);
    }
    m_strPedalKey = pedal.key;
    // Replaces the guess made from the pedal seen last; names looked up before this line would be
    // those of the guess.
    m_pNames->set_pedal(pedal);
    m_pNames->refresh(*m_pStore, *m_pConn);

    // What a break left: finished from the journal, then any pair of slots
    // sharing blocks settled by the user's answer.
    CSlotOperations ops(*m_pNames, *m_pStore, *m_pConn);
    ops.set_hooks(m_sHooks);
    int finished = 0;
    const ELooperActionResult journal = ops.finish_journal(nullptr, &finished);
    m_result.finished += unsigned(finished);
    m_result.kept_songs += unsigned(ops.newly_kept().size());
    m_prompt.clear();
    // Eight answers are prepared in advance because the number of questions is not known. They are
    // random, so both ways of settling get used.
    for (int i = 0; i < 8; ++i)
    {
        if (m_rng() % 2 == 0)
            m_prompt.answer_yes();
        else
            m_prompt.answer_no();
    }
    // The slots are settled if the journal could be finished; otherwise the reason is reported
    // below.
    const bool settled = journal == ACTION_OK && ops.settle(m_prompt, nullptr, nullptr);
    for (const CScriptedPrompt::SRecord& r : m_prompt.records)
        m_result.settled += r.kind == CScriptedPrompt::SRecord::Question ? 1 : 0;
    m_prompt.clear();
    if (!settled)
        violation("the next connection does not settle the slots: " +
                  (ops.error().isEmpty() ? looper_result_text(journal) : ops.error()));
    // Runs before the kept songs go back. Run later, it would add the songs of the plan as
    // candidates to a slot just filled and mark it as unrecorded.
    settle_model();

    // Kept songs of this pedal go back to an empty slot when the user says so.
    for (const SKeptSong& kept : m_pLibrary->kept_songs())
    {
        const auto known = m_mapBySha.find(kept.song.sha256);
        // Asked for afresh at each song, because the one before may have taken the slot. Below 0
        // means that none is free.
        const int slot = ops.free_slot();
        if (kept.pedal_key != m_strPedalKey || known == m_mapBySha.end() || slot < 0 ||
            m_rng() % 2 == 0)
            continue;
        const ELooperActionResult result =
            ops.restore_kept(kept.song.sha256, unsigned(slot), nullptr);
        m_strOpText +=
            QString(", %1 written back to slot %2").arg(song_text(known->second)).arg(slot);
        if (result != ACTION_OK)
        {
            violation(QString("a kept song does not go back to empty slot %1: %2")
                          .arg(slot)
                          .arg(ops.error().isEmpty() ? looper_result_text(result) : ops.error()));
            continue;
        }
        // The song is known for certain and the library supplied it, so its name is expected to
        // show at once.
        m_vecSlots[unsigned(slot)] = {known->second};
        m_vecUnrecorded[unsigned(slot)] = false;
        // Back on a slot, the song may later be deleted or overwritten like others, so it is no
        // longer required to stay in the library.
        m_vecKept.erase(std::remove(m_vecKept.begin(), m_vecKept.end(), known->second),
                        m_vecKept.end());
    }
    // Refreshed again, since the songs written back have changed the slots.
    m_pNames->refresh(*m_pStore, *m_pConn);
}

// Turns a broken-off plan into expectations once the connection has finished or undone it. If a
// swap of A in slot 2 and B in slot 5 broke off, both slots may now hold A, B or nothing, while A
// and B themselves must still exist somewhere.
void CSoakRun::settle_model()
{
    // Connections without a break before them leave the model as it is.
    if (!m_sPlan.pending)
        return;
    // Each slot of the plan holds one of its songs or nothing, unless the
    // pedal recorded it since; check_flash pins which.
    auto recorded = [this](int slot)
    {
        return slot >= 0 && std::find(m_vecRecordedNow.begin(), m_vecRecordedNow.end(),
                                      unsigned(slot)) != m_vecRecordedNow.end();
    };
    for (unsigned int slot : m_sPlan.places)
    {
        if (recorded(int(slot)))
            continue;
        for (const SSoakSong& song : m_sPlan.songs)
            add_candidate(m_vecSlots[slot], song);
        // The empty song is a candidate too, as a plan may leave a slot cleared.
        add_candidate(m_vecSlots[slot], SSoakSong());
        m_vecUnrecorded[slot] = true;
    }
    // A song with a home the pedal did not record over must still be there.
    for (size_t k = 0; k < m_sPlan.songs.size(); ++k)
        for (int home : m_sPlan.homes[k])
            if (!recorded(home))
            {
                add_candidate(m_vecSurvive, m_sPlan.songs[k]);
                break;
            }
    // Cleared, so that the next connection does not widen the slots a second time.
    m_sPlan = SPlan();
}

// Reads the virtual flash itself and compares the song's bytes, so it does not depend on what the
// store believes. where may be null when the slot number is of no interest.
bool CSoakRun::whole_on_slot(const SSoakSong& song, int* where) const
{
    const SNandFlashConfig& c = *m_pModel->nand_config;
    for (unsigned int s = 0; s < m_pModel->song_count; ++s)
    {
        const SNandSlot held = decode_slot(*m_pPedal, *m_pModel, s);
        if (!held.empty && held.error.isEmpty() && held.length == song.length &&
            check_nand_song(*m_pPedal, c, held.chain, song.seed, song.length).isEmpty())
        {
            if (where != nullptr)
                *where = int(s);
            return true;
        }
    }
    return false;
}

// Both halves are needed: the library has to list the song as kept, and the cache has to return
// exactly its bytes. A listing with damaged or missing bytes does not count.
bool CSoakRun::kept_whole(const SSoakSong& song)
{
    const QByteArray sha = song_sha256(song);
    bool kept = false;
    for (const SKeptSong& k : m_pLibrary->kept_songs())
        kept = kept || k.song.sha256 == sha;
    QByteArray bytes;
    const std::vector<unsigned char> want = song_bytes(song);
    return kept && m_pCache->get(sha, bytes) &&
           bytes == QByteArray(reinterpret_cast<const char*>(want.data()), int(want.size()));
}

void CSoakRun::check_songs_kept()
{
    // No song the user had is gone: it is on a slot, or the library keeps it.
    for (const SSoakSong& song : m_vecSurvive)
    {
        // A song of unknown seed cannot be rebuilt for a comparison, so it is passed over.
        if (song.seed == SSoakSong::kUnknown || whole_on_slot(song))
            continue;
        if (kept_whole(song))
            add_candidate(m_vecKept, song);
        else
            violation(QString("song lost: %1 is on no slot and not kept whole by the library")
                          .arg(song_text(song)));
    }
    m_vecSurvive.clear();
    // k moves on when the entry stays; after an erase the next entry has moved to the same index.
    for (size_t k = 0; k < m_vecKept.size();)
    {
        if (kept_whole(m_vecKept[k]) || whole_on_slot(m_vecKept[k]))
        {
            ++k;
            continue;
        }
        violation(QString("song lost: kept %1 is no longer whole in the library")
                      .arg(song_text(m_vecKept[k])));
        m_vecKept.erase(m_vecKept.begin() + long(k));
    }
}

// The fault is set to strike at a given command, counted from this call. disarm_fault must be
// called with the same kind and number, as it works out from them whether the fault was reached.
void CSoakRun::arm_fault(EFaultKind kind, unsigned int command)
{
    // Without this the commands of earlier operations would count, and the fault would strike too
    // soon.
    m_pPedal->reset_counters();
    switch (kind)
    {
    case FK_POWER_CUT:
        // Set ahead of the cut, so that the kicker is ready when the power goes. It sends nothing
        // while the pedal is powered.
        m_bKick = true;
        m_pPedal->power_cut_after(command);
        break;
    case FK_NO_ANSWER:
        m_pPedal->inject_fault(CVirtualPedal::CMD_ANY, command, CVirtualPedal::FAULT_NO_ANSWER);
        break;
    case FK_LATE_ANSWER:
        m_pPedal->inject_fault(CVirtualPedal::CMD_ANY, command, CVirtualPedal::FAULT_LATE_ANSWER);
        break;
    case FK_REFUSED:
        m_pPedal->inject_fault(CVirtualPedal::CMD_ANY, command, CVirtualPedal::FAULT_STATUS_1);
        break;
    case FK_BAD_ANSWER:
    {
        // The command ran; its answer arrives damaged in one of three ways.
        const CVirtualPedal::EFault damage[] = {CVirtualPedal::FAULT_BAD_CHECKSUM,
                                                CVirtualPedal::FAULT_SHORT_REPLY,
                                                CVirtualPedal::FAULT_WRONG_CODE};
        // The kind of damage follows from the command number: command 4 gives 4 % 3 = 1, a short
        // reply.
        m_pPedal->inject_fault(CVirtualPedal::CMD_ANY, command, damage[command % 3]);
        break;
    }
    case FK_WRONG_SUM:
        // Counted among the checksum commands alone, from the 1st to the 4th: command 7 gives 1 +
        // 7 % 4 = 4, the fourth checksum.
        m_pPedal->inject_fault(CVirtualPedal::CMD_CHECKSUM, 1 + command % 4,
                               CVirtualPedal::FAULT_WRONG_SUM);
        break;
    case FK_COUNT:
        break;
    }
}

// Tells whether the fault struck. A fault aimed at command 40 of an operation that sent 12 did
// not, and the operation is then judged as one without a fault.
bool CSoakRun::disarm_fault(EFaultKind kind, unsigned int command)
{
    bool hit = false;
    if (kind == FK_POWER_CUT)
    {
        // Read before the power is restored below, which would wipe out the evidence.
        hit = !m_pPedal->is_powered();
        {
            std::lock_guard<std::mutex> lock(m_kickMutex);
            m_bKick = false;
        }
        m_pPedal->power_cut_after(0xFFFFFFFFu); // none pending in practice
        m_pPedal->restore_power();
    }
    else if (kind == FK_WRONG_SUM)
        hit = m_pPedal->commands(CVirtualPedal::CMD_CHECKSUM) >= 1 + command % 4;
    else
        hit = m_pPedal->commands(CVirtualPedal::CMD_ANY) >= command;
    // A fault not reached is dropped here, or it would strike in the connection or the checks that
    // follow.
    m_pPedal->clear_faults();
    return hit;
}

std::vector<unsigned char> CSoakRun::song_bytes(const SSoakSong& song) const
{
    return make_song(song.seed, song.length);
}

void CSoakRun::violation(const QString& what)
{
    ++m_result.violations;
    // The seed and the operation number are what is needed to repeat the case. The model is
    // missing when the set-up fails before the first segment, hence the 0.
    const QString line = QString("soak_violation: seed %1, op %2 (%3), model %4: %5")
                             .arg(m_options.seed)
                             .arg(m_op)
                             .arg(m_strOpText)
                             .arg(m_pModel ? m_pModel->id : 0)
                             .arg(what);
    m_result.reports << line;
    if (m_options.print_violations)
        std::printf("%s\n", line.toLocal8Bit().constData());
}

// One pass is: draw an operation and perhaps a fault, run it, connect again after a fault or
// failure, repair the firmware if needed, then check. Violations are collected and do not stop the
// run.
SSoakResult CSoakRun::run()
{
    if (!m_dir.isValid())
    {
        m_strOpText = "set-up";
        violation("no temporary folder");
        return m_result;
    }
    QElapsedTimer timer;
    timer.start();
    unsigned int weightSum = 0;
    for (unsigned int w : kOpWeights)
        weightSum += w;
    // Each segment draws from its own stream, so a replay may start at the
    // segment that holds the operation it is after.
    const unsigned long long first = m_options.from / kSegmentOps * kSegmentOps;
    for (m_op = first; m_op < m_options.ops; ++m_op)
    {
        if (m_op % kSegmentOps == 0)
        {
            const unsigned long long segment = m_op / kSegmentOps;
            // Both halves of the 64-bit seed go in, and the segment number makes each segment's
            // stream different from the others.
            std::seed_seq seq{static_cast<unsigned int>(m_options.seed),
                              static_cast<unsigned int>(m_options.seed >> 32),
                              static_cast<unsigned int>(segment)};
            m_rng.seed(seq);
            m_uNextSeed = 1;
            // The models take turns by segment number, so a replay that starts later gets the same
            // model. The list must not be empty, as its size is the divisor.
            const unsigned int model =
                m_options.models[(m_op / kSegmentOps) % m_options.models.size()];
            start_segment(model);
            if (m_fnSegment)
                m_fnSegment(*this);
        }
        // The weights add up to 108. A draw of 50 passes import (50 - 30 = 20) and export (20 - 15
        // = 5), and 5 is below 12, so the operation is a delete.
        unsigned int draw = static_cast<unsigned int>(m_rng() % weightSum);
        unsigned int op = 0;
        while (draw >= kOpWeights[op])
            draw -= kOpWeights[op++];
        // The rate is a share of 1: 0.25 makes draws below 250000 faulty. Kind and command are
        // drawn for a faultless operation as well, so the rate does not shift the draws that
        // follow directly.
        const bool faulty = (m_rng() % 1000000) < m_options.fault_rate * 1000000;
        const auto kind = static_cast<EFaultKind>(m_rng() % FK_COUNT);
        // Most operations send a handful of commands, some hundreds: most
        // faults aim at the first few.
        const unsigned int reaches[] = {3, 8, 40};
        const unsigned int reach = reaches[m_rng() % 3];
        const unsigned int command = 1 + static_cast<unsigned int>(m_rng() % reach);
        // 0 means no cancel; otherwise, in 15 cases of 100, it is the 1st to 4th progress event.
        const unsigned int cancelAt = m_rng() % 100 < 15 ? 1 + m_rng() % 4 : 0;
        m_strOpText = kOpNames[op];
        if (faulty && kind == FK_WRONG_SUM)
            m_strOpText += QString(", wrong flash sum at checksum %1").arg(1 + command % 4);
        else if (faulty)
            m_strOpText += QString(", %1 at command %2").arg(kFaultNames[kind]).arg(command);
        if (cancelAt && (op == OP_IMPORT || op == OP_EXPORT || op == OP_BACKUP ||
                         op == OP_RESTORE || op == OP_COPY))
            m_strOpText += QString(", cancel at progress %1").arg(cancelAt);

        // Two pedals also take turns between operations, not only after a break.
        m_vecTouched.clear();
        m_vecFollowed.clear();
        m_vecRecordedNow.clear();
        if (m_bTwoPedals && m_rng() % 8 == 0)
        {
            replug(true, true);
            // Those recordings are now part of the songs the operation starts with. Left in the
            // list, they would exempt their slots from settle_model after a break in this
            // operation.
            m_vecRecordedNow.clear();
        }
        // Half the swaps on a pedal of many slots find it full: they go
        // through the cache.
        if (op == OP_SWAP && m_pModel->song_count >= 8 && m_rng() % 2 == 0)
        {
            m_strOpText += ", on a full pedal";
            // Filled and recorded before the fault is armed, so that the fault can strike the swap
            // alone. No slot is listed as touched here, so check_names just records the new songs.
            fill_pedal(false);
            check_names();
        }
        if (faulty)
            arm_fault(kind, command);
        m_bCancel = false;
        const bool ok = run_op(static_cast<EOp>(op), cancelAt);
        // Two answers are kept: the operation succeeded, and it succeeded without a fault on the
        // way. check_names treats them differently.
        m_bOpDone = ok;
        const bool hit = faulty && disarm_fault(kind, command);
        m_bOpClean = ok && !hit;
        const bool cancelled = m_bCancel;
        m_bCancel = false;
        if (hit)
            ++m_result.faults;
        // Counted but not a violation: an operation may fail by itself as long as the checks below
        // find things in order.
        if (!ok && !hit && !cancelled)
            ++m_result.failed_clean;
        // A wrong flash sum the pedal gave may have been recorded as the
        // sum of any slot whose song the operation read: such a slot shows
        // as unknown until recorded again, never as another song.
        if (hit && kind == FK_WRONG_SUM)
            std::fill(m_vecUnrecorded.begin(), m_vecUnrecorded.end(), true);
        // An operation that came through a fault is followed by a new connection as well, and so
        // is one that was cancelled.
        if (hit || !ok)
            replug();
        // Needs the fresh connection made above, since a firmware update that broke off counts as
        // not ok.
        if (!m_strRepairPack.isEmpty())
            repair_firmware();
        // The order matters: check_flash settles which song each slot holds, and check_names looks
        // at that song.
        check_flash();
        check_songs_kept();
        check_names();
        ++m_result.ops;
    }
    end_segment();
    m_result.seconds = timer.elapsed() / 1000.0;
    return m_result;
}

// Runs one operation and writes its effect into the model. The result says whether it came to its
// end; where there is nothing to do, such as an export of an empty slot, it counts as done.
bool CSoakRun::run_op(EOp op, unsigned int cancelAt)
{
    const SNandFlashConfig& c = *m_pModel->nand_config;
    const unsigned int count = m_pModel->song_count;
    const unsigned int slot = static_cast<unsigned int>(m_rng() % count);
    // Lives until the end of this function, longer than the calls that post progress to it.
    // Without a cancel the receiver is null.
    CCancelAfter canceller(m_bCancel, cancelAt);
    QObject* receiver = cancelAt ? &canceller : nullptr;
    if (op < OP_COPY)
        m_strOpText += QString(", slot %1").arg(slot);
    switch (op)
    {
    case OP_IMPORT:
    {
        // Whole frames, mostly a few pages, now and then past one block.
        const unsigned int perPage = c.page_data_size / c.frame_size;
        const unsigned int perBlock = perPage * c.pages_per_block;
        unsigned int frames = 1 + static_cast<unsigned int>(m_rng() % (3 * perPage));
        if (m_rng() % 10 == 0)
            frames += perBlock;
        const SSoakSong song{m_uNextSeed++, frames * c.frame_size};
        m_strOpText += ", " + song_text(song);
        std::vector<unsigned char> data = song_bytes(song);
        ELooperActionResult result;
        // m_fnImport takes no progress receiver, so an import to be cancelled goes to the store
        // directly.
        if (receiver)
            result = m_pStore->write_file(slot, data.data(), song.length, receiver);
        else
            result = m_fnImport(*this, slot, data);
        // When writing the flag is what failed, the model still expects the new song in the slot,
        // yet the operation counts as failed and is followed by a new connection. Other failures
        // leave the old song or the new one possible.
        if (result == ACTION_OK || result == ACTION_WRITE_FLAG_FAILED)
            m_vecSlots[slot] = {song};
        else
            add_candidate(m_vecSlots[slot], song);
        touch(slot);
        return result == ACTION_OK;
    }
    case OP_EXPORT:
    {
        // The store gives 0 for an empty slot, and an export of nothing is done at once.
        const unsigned int length = m_pStore->get_file_length(slot);
        if (length == 0)
            return true;
        std::vector<unsigned char> back(length);
        const ELooperActionResult result = m_pStore->read_file(slot, back.data(), length, receiver);
        if (result != ACTION_OK)
            return false;
        // The model was pinned to the flash by the previous check.
        const SSoakSong& held = m_vecSlots[slot].front();
        // An unknown song has no bytes to compare with.
        if (held.seed != SSoakSong::kUnknown && back != song_bytes(held))
            violation(QString("export of slot %1 gave %2 bytes that are not %3")
                          .arg(slot)
                          .arg(length)
                          .arg(song_text(held)));
        return true;
    }
    case OP_DELETE:
    {
        const ELooperActionResult result = m_pStore->delete_file(slot);
        touch(slot);
        if (result == ACTION_OK)
            m_vecSlots[slot] = {SSoakSong()};
        else
            add_candidate(m_vecSlots[slot], SSoakSong());
        // A failed delete may have come before or after the slot was cleared, so both are left as
        // candidates.
        return result == ACTION_OK;
    }
    case OP_BACKUP:
    {
        // Named after the operation, so it does not collide with the last good back-up, which must
        // survive if this one fails.
        const QString dir = m_dir.filePath(QString("backup-%1").arg(m_op));
        // As the window backs up: every song the pedal proves the cache
        // holds is taken from the cache.
        CSongBackup backup(*m_pStore, m_pConn->m_sDeviceInfo);
        // Brings the names up to date first, as attach_backup relies on what is proved about each
        // slot.
        m_pNames->refresh(*m_pStore, *m_pConn);
        m_pNames->attach_backup(backup, c, *m_pStore, *m_pConn);
        unsigned int progress = 0;
        if (cancelAt)
            backup.set_progress([&](quint64, quint64)
                                { m_bCancel = m_bCancel || ++progress >= cancelAt; });
        if (!backup.backup(dir))
        {
            QDir(dir).removeRecursively();
            return false;
        }
        // What it wrote must be the songs the slots hold.
        SBackupManifest manifest;
        QVector<QByteArray> songs;
        // Read back by a new object, so the result comes from the files and not from what the
        // first object still remembers.
        if (!CSongBackup(*m_pStore, m_pConn->m_sDeviceInfo).load(dir, manifest, songs))
        {
            violation("a completed back-up does not load");
            return true;
        }
        std::vector<SSoakSong> held(count);
        for (unsigned int i = 0; i < count; ++i)
            held[i] = m_vecSlots[i].front();
        std::vector<bool> listed(count);
        for (int k = 0; k < manifest.songs.size(); ++k)
        {
            // Slots count from 1 in the manifest. A slot of 0 wraps to 4294967295 and is caught by
            // the test below, and s + 1 prints it as 0 again.
            const unsigned int s = manifest.songs[k].slot - 1;
            if (s >= count)
            {
                violation(QString("back-up names slot %1").arg(s + 1));
                continue;
            }
            listed[s] = true;
            // The flash itself, by the tests' own reader: a song file taken
            // from the cache must be what the slot holds too.
            const SNandSlot onFlash = decode_slot(*m_pPedal, *m_pModel, s);
            std::vector<unsigned char> flash = read_nand_song(*m_pPedal, c, onFlash);
            // Cut to the song's length, since the comparison covers the song and nothing after it.
            flash.resize(onFlash.empty ? 0 : onFlash.length);
            if (songs[k] != QByteArray(reinterpret_cast<const char*>(flash.data()),
                                       static_cast<int>(flash.size())))
                violation(QString("back-up differs: the file of slot %1 (%2 bytes) is not what "
                                  "the flash holds (%3 bytes)")
                              .arg(s)
                              .arg(songs[k].size())
                              .arg(flash.size()));
            const std::vector<unsigned char> want = song_bytes(held[s]);
            if (held[s].seed != SSoakSong::kUnknown &&
                songs[k] != QByteArray(reinterpret_cast<const char*>(want.data()),
                                       static_cast<int>(want.size())))
                violation(QString("back-up of slot %1 is not %2").arg(s).arg(song_text(held[s])));
        }
        // A slot that is not listed must have been empty.
        for (unsigned int s = 0; s < count; ++s)
            if (!listed[s] && held[s].length != 0)
                violation(QString("back-up misses slot %1 (%2)").arg(s).arg(song_text(held[s])));
        // The old back-up goes after the new one has been read back and compared, so a restore has
        // one to work with at any time after the first.
        if (!m_strBackupDir.isEmpty())
            QDir(m_strBackupDir).removeRecursively();
        m_strBackupDir = dir;
        m_vecBackup = held;
        return true;
    }
    case OP_RESTORE:
    {
        if (m_strBackupDir.isEmpty())
            return true;
        CSongBackup backup(*m_pStore, m_pConn->m_sDeviceInfo);
        SBackupManifest manifest;
        QVector<QByteArray> songs;
        if (!backup.load(m_strBackupDir, manifest, songs))
        {
            violation("the last back-up no longer loads: " + backup.error());
            return true;
        }
        unsigned int progress = 0;
        if (cancelAt)
            backup.set_progress([&](quint64, quint64)
                                { m_bCancel = m_bCancel || ++progress >= cancelAt; });
        const bool ok = backup.restore(manifest, songs);
        // Slots that were empty in the back-up keep what they hold, so their model does not
        // change. If the restore broke off, a slot may hold its old song or the one from the
        // back-up.
        for (unsigned int s = 0; s < count; ++s)
            if (m_vecBackup[s].length != 0)
            {
                touch(s);
                if (ok)
                    m_vecSlots[s] = {m_vecBackup[s]};
                else
                    add_candidate(m_vecSlots[s], m_vecBackup[s]);
            }
        return ok;
    }
    case OP_FIRMWARE:
    {
        const unsigned int seed = m_uNextSeed++;
        // Kept because repair_firmware has to know which images to expect.
        m_uRepairSeed = seed;
        return firmware_update(seed);
    }
    case OP_COPY:
    {
        // A pedal of one slot has nothing to copy to.
        const int source = used_slot(slot);
        if (source < 0 || count < 2)
            return true;
        // The offset runs from 1 to count - 1, so the target is not the source. With 10 slots and
        // source 9, a draw of 0 gives slot 0 and a draw of 8 gives slot 8.
        const unsigned int target = (unsigned(source) + 1 + m_rng() % (count - 1)) % count;
        const bool overwrite = m_rng() % 2 == 0;
        const SSoakSong song = m_vecSlots[unsigned(source)].front();
        m_strOpText += QString(", slot %1 to %2%3")
                           .arg(source)
                           .arg(target)
                           .arg(overwrite ? ", overwriting" : "");
        CSlotOperations ops(*m_pNames, *m_pStore, *m_pConn);
        ops.set_hooks(m_sHooks);
        const ELooperActionResult result = ops.copy(unsigned(source), target, overwrite, receiver);
        // A refusal and not a failure: nothing was written, so the model stays.
        if (result == LOOPER_TARGET_OCCUPIED)
            return true;
        if (result == ACTION_OK)
        {
            // The library follows the song to the target itself.
            m_vecSlots[target] = {song};
            // The target shows the song's name if the source did; if the source was not recorded,
            // the target may be unknown too.
            m_vecUnrecorded[target] = m_vecUnrecorded[unsigned(source)];
            m_vecFollowed.push_back(target);
        }
        else
        {
            add_candidate(m_vecSlots[target], song);
            touch(target);
        }
        return result == ACTION_OK;
    }
    case OP_MOVE:
    case OP_SWAP:
        return slot_operation(op, slot);
    case OP_RENAME:
    {
        const int used = used_slot(slot);
        if (used < 0)
            return true;
        const SSoakSong song = m_vecSlots[unsigned(used)].front();
        // The number makes the name unique within the segment, so a name shown for the wrong song
        // cannot pass by chance.
        const QString name = QString("Name %1").arg(m_uNextSeed++);
        m_strOpText += QString(", slot %1 to \"%2\"").arg(used).arg(name);
        QString error;
        const bool ok = m_pNames->rename(unsigned(used), name, c, *m_pStore, *m_pConn, error);
        if (song.seed != SSoakSong::kUnknown)
        {
            // Names are kept by song and not by slot, so they move along with it. An empty string
            // stands for no name. After a failed rename both the old name and the new one are
            // possible.
            QStringList& names = m_mapNames[song.seed];
            if (names.isEmpty())
                names << QString();
            if (ok)
            {
                names = QStringList{name};
                ++m_result.renames;
            }
            else if (!names.contains(name))
                names << name;
        }
        return ok;
    }
    case OP_COUNT:
        break;
    }
    return true;
}

// The first slot in use from the given one on, past the end and round to the start; -1 when the
// pedal is empty. Looks at the model, which the last check pinned to the flash.
int CSoakRun::used_slot(unsigned int from) const
{
    const auto count = static_cast<unsigned int>(m_vecSlots.size());
    for (unsigned int i = 0; i < count; ++i)
    {
        const unsigned int s = (from + i) % count;
        if (m_vecSlots[s].front().length != 0)
            return int(s);
    }
    return -1;
}

// Runs a move or a swap in one of two ways: directly on the store, without a journal, or through
// CSlotOperations, which can finish it later. The plan made here first tells which slots are
// involved and whether the cache is needed.
bool CSoakRun::slot_operation(EOp op, unsigned int slot)
{
    const unsigned int count = m_pModel->song_count;
    const int source = used_slot(slot);
    if (source < 0 || count < 2)
        return true;
    const unsigned int other = (unsigned(source) + 1 + m_rng() % (count - 1)) % count;
    const bool overwrite = m_rng() % 2 == 0;
    const bool direct = (m_rng() % 1000000) < m_options.direct_share * 1000000;
    m_strOpText += QString(", slots %1 and %2%3%4")
                       .arg(source)
                       .arg(other)
                       .arg(op == OP_MOVE && overwrite ? ", overwriting" : "")
                       .arg(direct ? ", no journal" : "");
    // Taken before the operation; note_break needs the songs as they were to look for them after a
    // break.
    std::vector<SSoakSong> before(count);
    for (unsigned int i = 0; i < count; ++i)
        before[i] = m_vecSlots[i].front();
    SSlotOperation plan;
    const ELooperActionResult planned =
        op == OP_MOVE ? m_pStore->plan_move(unsigned(source), other, overwrite, plan)
                      : m_pStore->plan_swap(unsigned(source), other, plan);
    // These refusals are expected. Without a journal a swap that finds no free slot cannot be run,
    // as there is no plan to carry out.
    if (planned == LOOPER_TARGET_OCCUPIED || planned == LOOPER_SOURCE_EMPTY ||
        (direct && planned == LOOPER_NO_FREE_SLOT))
        return true;
    // The last connection should have separated such slots, so finding them here means that it did
    // not.
    if (planned == LOOPER_SHARED_CHAINS)
    {
        violation("two slots share blocks before the operation");
        return true;
    }
    if (planned != ACTION_OK && planned != LOOPER_NO_FREE_SLOT)
        return false;
    const bool byCache = planned == LOOPER_NO_FREE_SLOT;
    // The order counts: note_break takes the song in the cache from the first entry, and
    // pedal_plays takes the slot a cache swap cleared from the second.
    std::vector<unsigned int> planSlots = {unsigned(source), other};
    if (!byCache && plan.kind == SLOT_SWAP && plan.free_slot != SSlotOperation::NO_SLOT)
        planSlots.push_back(plan.free_slot);

    ELooperActionResult result;
    // CSlotOperations makes a plan of its own, so the plan above is carried out in the direct case
    // alone.
    if (direct)
        result = m_fnSlotOperation(*this, plan);
    else
    {
        if (byCache)
        {
            ++m_result.cache_swaps;
            m_strOpText += ", through the cache";
        }
        CSlotOperations ops(*m_pNames, *m_pStore, *m_pConn);
        ops.set_hooks(m_sHooks);
        result = op == OP_MOVE ? ops.move(unsigned(source), other, overwrite)
                               : ops.swap(unsigned(source), other, nullptr);
    }
    if (result != ACTION_OK)
    {
        // Looked at right away, before the next connection repairs anything, because no song may
        // be missing even at this moment.
        note_break(!direct, byCache, planSlots, before);
        return false;
    }
    // Done: the songs where the plan puts them (a swap with an empty slot
    // is a move into it).
    const std::vector<bool> unrecorded = m_vecUnrecorded;
    if (op == OP_MOVE)
    {
        m_vecSlots[other] = {before[unsigned(source)]};
        m_vecSlots[unsigned(source)] = {SSoakSong()};
        // Whether the slot may show as unknown travels with the song. The empty slot left behind
        // has nothing to record.
        m_vecUnrecorded[other] = unrecorded[unsigned(source)];
        m_vecUnrecorded[unsigned(source)] = false;
    }
    else
    {
        // Read from before and not from m_vecSlots, as the first assignment has already replaced
        // one of the two songs.
        m_vecSlots[other] = {before[unsigned(source)]};
        m_vecSlots[unsigned(source)] = {before[other]};
        m_vecUnrecorded[other] = unrecorded[unsigned(source)];
        m_vecUnrecorded[unsigned(source)] = unrecorded[other];
    }
    if (direct)
    {
        // No library to follow the songs: the window records what it sees.
        for (unsigned int s : planSlots)
            touch(s);
    }
    else
        m_vecFollowed.insert(m_vecFollowed.end(), planSlots.begin(), planSlots.end());
    return true;
}

// Records where each song of a broken operation can still be found. settle_model later uses this
// to demand that it is not lost.
void CSoakRun::note_break(bool journalled, bool byCache, const std::vector<unsigned int>& planSlots,
                          const std::vector<SSoakSong>& before)
{
    m_sPlan = SPlan();
    m_sPlan.pending = true;
    m_sPlan.journalled = journalled;
    m_sPlan.by_cache = byCache;
    m_sPlan.places = planSlots;
    for (unsigned int s : planSlots)
        if (before[s].length != 0 && before[s].seed != SSoakSong::kUnknown)
        {
            add_candidate(m_sPlan.songs, before[s]);
            // Called for its side effect, the entry in m_mapBySha. host_connects needs it to
            // recognise a kept song, since the library gives a hash and no seed.
            song_sha256(before[s]); // known by its SHA-256 when the library keeps it
        }
    // Broken off: every song of the plan must be whole in some slot (two
    // may name the same blocks for now), or, mid cache swap, the first
    // slot's song in the cache.
    const SSoakSong cached = byCache ? before[planSlots[0]] : SSoakSong();
    for (const SSoakSong& song : m_sPlan.songs)
    {
        std::vector<int> homes;
        const SNandFlashConfig& c = *m_pModel->nand_config;
        for (unsigned int s = 0; s < m_pModel->song_count; ++s)
        {
            const SNandSlot held = decode_slot(*m_pPedal, *m_pModel, s);
            if (!held.empty && held.error.isEmpty() && held.length == song.length &&
                check_nand_song(*m_pPedal, c, held.chain, song.seed, song.length).isEmpty())
                homes.push_back(int(s));
        }
        QByteArray bytes;
        const std::vector<unsigned char> want = song_bytes(song);
        // The cache counts as a home for the first slot's song alone, and for a cache swap alone;
        // -1 marks it. settle_model takes -1 as a place that a recording on the pedal cannot
        // overwrite.
        if (byCache && song == cached && m_pCache->get(song_sha256(song), bytes) &&
            bytes == QByteArray(reinterpret_cast<const char*>(want.data()), int(want.size())))
            homes.push_back(-1);
        if (homes.empty())
            violation(QString("after the break %1 is whole in no slot%2")
                          .arg(song_text(song))
                          .arg(byCache ? " and not in the cache" : ""));
        // Added even when it is empty, because homes and songs are matched by index. A song
        // without a home has been reported here and is not demanded again by settle_model.
        m_sPlan.homes.push_back(homes);
    }
}

// Gives the hash as hexadecimal text, the form in which the library's hashes are compared, and
// remembers which song it belongs to.
QByteArray CSoakRun::song_sha256(const SSoakSong& song) const
{
    const std::vector<unsigned char> bytes = song_bytes(song);
    // fromRawData does not copy, so bytes has to live until the hash is made.
    const QByteArray sha = QCryptographicHash::hash(
                               QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<int>(bytes.size())),
                               QCryptographicHash::Sha256)
                               .toHex();
    m_mapBySha[sha] = song;
    return sha;
}

// Works in two passes: it first tells the library about the slots that the operation changed, then
// compares the name shown on each slot with the names its song may have. A slot may show as
// unknown if it is marked in m_vecUnrecorded, and it is recorded on the spot.
void CSoakRun::check_names()
{
    if (!m_pLibrary->is_available() || !m_pStore->is_load_complete())
        return;
    const SNandFlashConfig& c = *m_pModel->nand_config;
    // What the window does after a command: a slot it changed is recorded
    // with the song now in it (a move or swap once its plan is finished),
    // unless the command broke off.
    m_pNames->refresh(*m_pStore, *m_pConn);
    // A slot may be listed more than once; sorted and made unique, it is recorded once.
    std::sort(m_vecTouched.begin(), m_vecTouched.end());
    m_vecTouched.erase(std::unique(m_vecTouched.begin(), m_vecTouched.end()), m_vecTouched.end());
    // A copy, move or swap the library followed itself: a slot it placed a
    // song in shows that song's name once the pedal proved it there; with a
    // fault on the way the proof may be missing.
    if (!m_bOpClean)
        for (unsigned int s : m_vecFollowed)
            m_vecUnrecorded[s] = true;
    for (unsigned int s : m_vecTouched)
    {
        const SSoakSong& song = m_vecSlots[s].front();
        // After a failure the window records nothing, so the slot may show as unknown for now.
        if (!m_bOpDone)
            m_vecUnrecorded[s] = true;
        else if (song.length == 0)
        {
            m_pNames->forget(s);
            m_vecUnrecorded[s] = false;
        }
        else if (song.seed != SSoakSong::kUnknown)
        {
            if (!m_pNames->record_known(s, song_sha256(song), song.length, c, *m_pStore, *m_pConn))
                violation(QString("the library does not record slot %1: %2")
                              .arg(s)
                              .arg(m_pLibrary->error()));
            m_vecUnrecorded[s] = false;
        }
    }
    // Brings the displayed names into line with what was just recorded, before they are compared.
    if (!m_vecTouched.empty())
        m_pNames->refresh(*m_pStore, *m_pConn);

    // Every song shows its own name; one whose slot changed unrecorded may
    // show as unknown, and is recorded now, as a read would.
    for (unsigned int s = 0; s < m_vecSlots.size(); ++s)
    {
        const SSoakSong& song = m_vecSlots[s].front();
        if (song.length == 0 || song.seed == SSoakSong::kUnknown)
            continue;
        QStringList& names = m_mapNames[song.seed];
        if (names.isEmpty())
            names << QString();
        const QString title = m_pNames->title(s);
        // Never the name of another song, "Unnamed" included.
        const SSlotName entry = m_pNames->entries().value(int(s));
        // An entry that claims to know the song must name the right one, by its hash. This is
        // worse than an unknown name and is not excused by m_vecUnrecorded.
        if (entry.used && entry.match != SLOT_UNKNOWN && entry.song.sha256 != song_sha256(song))
        {
            const auto other = m_mapBySha.find(entry.song.sha256);
            violation(QString("wrong name: slot %1 with %2 shows \"%3\" of %4")
                          .arg(s)
                          .arg(song_text(song))
                          .arg(title)
                          .arg(other == m_mapBySha.end() ? QString("a song it does not hold")
                                                         : song_text(other->second)));
            // Recorded with what it holds, so one fault is reported once.
            m_pNames->record_known(s, song_sha256(song), song.length, c, *m_pStore, *m_pConn);
            m_pNames->refresh(*m_pStore, *m_pConn);
            continue;
        }
        int shown = -1;
        // If a rename from no name to "Name 7" failed, the list is an empty string and "Name 7".
        // Whichever is shown becomes the one name expected from here on.
        for (int i = 0; i < names.size(); ++i)
            if ((names[i].isEmpty() ? QStringLiteral("Unnamed") : names[i]) == title)
                shown = i;
        if (shown >= 0)
        {
            names = QStringList{names[shown]};
            continue;
        }
        const bool unknown = title == QLatin1String(CSlotNames::kUnknownText);
        // Unknown is accepted for a slot not yet recorded; other text that is not on the list is a
        // violation.
        if (!unknown || !m_vecUnrecorded[s])
            violation(QString("slot %1 with %2 shows \"%3\", not \"%4\"")
                          .arg(s)
                          .arg(song_text(song))
                          .arg(title)
                          .arg(names.join("\" or \"")));
        if (!unknown)
        {
            // Go on from what it shows, so one fault is reported once.
            names = QStringList{title == QStringLiteral("Unnamed") ? QString() : title};
            continue;
        }
        // Once recorded, the slot has to show its name at the next check.
        if (!m_pNames->record_known(s, song_sha256(song), song.length, c, *m_pStore, *m_pConn))
            violation(
                QString("the library does not record slot %1: %2").arg(s).arg(m_pLibrary->error()));
        m_vecUnrecorded[s] = false;
    }
}

// Builds a pack for the connected model, writes it to a file and installs it. If the update fails,
// the path is left in m_strRepairPack, which makes run call repair_firmware and keeps replug from
// changing pedals until then.
bool CSoakRun::firmware_update(unsigned int seed)
{
    CPackBuilder builder(QByteArray::number(m_pModel->id));
    unsigned int s = seed;
    // The blocks get consecutive seeds, seed and seed + 1; check_firmware counts in the same way.
    for (const SFirmwareBlock& b : kFirmware)
        builder.add_block(firmware_layout(b), firmware_image(b.size, s++));
    const QString path = m_dir.filePath("firmware.dat");
    {
        // The file is closed at the end of this block, so the whole pack is on disk before the
        // updater opens it.
        QFile file(path);
        const QByteArray bytes = builder.build();
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size())
        {
            violation("cannot write the pack file");
            return false;
        }
    }
    CPackFile pack;
    CFirmwareUpdater updater(m_pConn.get(), &pack, nullptr);
    // Unsigned packs: the flash work is what is under test.
    updater.set_unsigned_policy(CFirmwareUpdater::UNSIGNED_ALLOW);
    const bool ok = updater.update_from_pack(path, false);
    if (ok)
    {
        m_uFirmwareSeed = seed;
        const QString held = check_firmware();
        if (!held.isEmpty())
            violation("after a successful update " + held);
        return true;
    }
    m_strRepairPack = path;
    return false;
}

void CSoakRun::repair_firmware()
{
    // Broken off: plugged in again, the same update must repair the pedal.
    const QString path = m_strRepairPack;
    // Cleared first, so that the repair is tried once and pedals may be exchanged again
    // afterwards.
    m_strRepairPack.clear();
    CPackFile pack;
    CFirmwareUpdater updater(m_pConn.get(), &pack, nullptr);
    updater.set_unsigned_policy(CFirmwareUpdater::UNSIGNED_ALLOW);
    // Emptied, so that the texts in a report are those of this update.
    m_prompt.clear();
    if (!updater.update_from_pack(path, false))
    {
        violation("the update does not repair a pedal it broke off on: " +
                  m_prompt.texts().join(" / "));
        m_uFirmwareSeed = 0; // unknown from here on
        return;
    }
    // The repair installs the same file, so the images are those of the update that failed.
    m_uFirmwareSeed = m_uRepairSeed;
    const QString held = check_firmware();
    if (!held.isEmpty())
        violation("after the repairing update " + held);
}

// Returns an empty string when the flash holds the last pack, or when there is nothing to expect:
// a seed of 0 stands for no update yet or an unknown state. Song seeds start at 1, so 0 does not
// clash.
QString CSoakRun::check_firmware() const
{
    if (m_uFirmwareSeed == 0)
        return QString();
    unsigned int s = m_uFirmwareSeed;
    for (const SFirmwareBlock& b : kFirmware)
    {
        // Rounded up to whole sectors: (20000 + 65535) / 65536 is 1.
        const unsigned sectors = (unsigned(b.size) + b.sector - 1) / b.sector;
        QByteArray expected = firmware_image(b.size, s++);
        // The rest of the last sector must be erased, as flash reads 0xFF after an erase. For
        // 20000 bytes in a sector of 65536 that is 45536 bytes of it.
        expected.append(QByteArray(int(sectors * b.sector) - b.size, char(0xFF)));
        const std::vector<unsigned char> flash =
            m_pPedal->read_system(b.start, unsigned(expected.size()));
        if (QByteArray(reinterpret_cast<const char*>(flash.data()), int(flash.size())) != expected)
            return QString::asprintf("the block at 0x%X does not hold pack %u", b.start,
                                     m_uFirmwareSeed);
    }
    return QString();
}

// Reads each slot by the tests' own reader, picks from its candidates the one song that is there
// and drops the rest. It also checks that no two slots share a block, that the store agrees on the
// lengths, that no byte was programmed unerased and that the firmware is intact.
void CSoakRun::check_flash()
{
    const SNandFlashConfig& c = *m_pModel->nand_config;
    // One bit per block, shared by the slots in the loop. The index is tested against the size
    // before use, as a bitset does not check it.
    std::bitset<3000> owned;
    for (unsigned int slot = 0; slot < m_vecSlots.size(); ++slot)
    {
        std::vector<SSoakSong>& may = m_vecSlots[slot];
        const SNandSlot s = decode_slot(*m_pPedal, *m_pModel, slot);
        QString held = s.empty ? QString("empty") : QString("%1 bytes in blocks").arg(s.length);
        if (!s.empty)
            for (unsigned short b : s.chain)
                held += QString(" %1").arg(b);
        if (!s.error.isEmpty())
            violation(QString("slot %1 breaks the layout (%2); flash holds %3")
                          .arg(slot)
                          .arg(s.error)
                          .arg(held));
        const SSoakSong* match = nullptr;
        QString why;
        for (const SSoakSong& song : may)
        {
            if (song.seed == SSoakSong::kUnknown)
            {
                // Reported before: whatever is there now, as long as it stays.
                if (song.length == (s.empty ? 0 : s.length))
                    match = &song;
                continue;
            }
            // Empty matches empty; a song against an empty slot, or the reverse, is no match.
            if (s.empty || song.length == 0)
            {
                if (s.empty && song.length == 0)
                    match = &song;
                continue;
            }
            if (s.length != song.length)
                continue;
            const QString fault = check_nand_song(*m_pPedal, c, s.chain, song.seed, song.length);
            if (fault.isEmpty())
                match = &song;
            else
                why = QString(" (against %1: %2)").arg(song_text(song)).arg(fault);
        }
        // match points into the candidate list. Replacing the list with that one song works
        // because the braces copy the song before the old entries go.
        if (!match)
        {
            violation(QString("slot %1: expected %2, flash holds %3%4")
                          .arg(slot)
                          .arg(candidates_text(may))
                          .arg(held)
                          .arg(why));
            // Go on from what is there, so one fault is reported once.
            may = {SSoakSong{SSoakSong::kUnknown, s.empty ? 0 : s.length}};
        }
        else
            may = {*match};
        if (!s.empty)
            for (unsigned short b : s.chain)
            {
                if (b < owned.size() && owned[b])
                    violation(QString("block %1 of slot %2 belongs to another slot too")
                                  .arg(b)
                                  .arg(slot));
                if (b < owned.size())
                    owned[b] = true;
            }
        // After an incomplete load the store has no lengths to compare.
        if (m_pStore->is_load_complete() && m_pStore->get_file_length(slot) != s.length)
            violation(QString("the store reads slot %1 as %2 bytes, the flash holds %3")
                          .arg(slot)
                          .arg(m_pStore->get_file_length(slot))
                          .arg(held));
    }
    const unsigned long long programmed = m_pPedal->program_violations();
    // The pedal's count keeps growing, so the value last seen is remembered and the same bytes are
    // not reported again.
    if (programmed > m_uProgramViolations)
    {
        violation(QString("%1 bytes programmed over unerased flash, first at 0x%2")
                      .arg(programmed - m_uProgramViolations)
                      .arg(m_pPedal->first_violation_address(), 0, 16));
        m_uProgramViolations = programmed;
    }
    const QString firmware = check_firmware();
    if (!firmware.isEmpty())
        violation(firmware);
}

// Prints one name and value per line and returns a process exit code: 0 without violations,
// otherwise 1.
int CSoakRun::run_and_print(const SSoakOptions& options)
{
    // Printed and flushed before the run begins, so the seed is known even if the run crashes or
    // hangs.
    std::printf("soak_seed = %llu\n", options.seed);
    std::fflush(stdout);
    SSoakResult r;
    {
        // In a block of its own, so that the thread has ended and the backend is detached before
        // the results are printed.
        CSoakRun run(options);
        r = run.run();
    }
    std::printf("soak_ops = %llu\n", r.ops);
    std::printf("soak_faults = %llu\n", r.faults);
    std::printf("soak_failed_without_fault = %llu\n", r.failed_clean);
    std::printf("soak_finished_after_break = %llu\n", r.finished);
    std::printf("soak_renames = %llu\n", r.renames);
    std::printf("soak_cache_swaps = %llu\n", r.cache_swaps);
    std::printf("soak_recorded_between = %llu\n", r.recorded_between);
    std::printf("soak_pedal_switches = %llu\n", r.pedal_switches);
    std::printf("soak_undecided = %llu\n", r.undecided);
    std::printf("soak_kept_songs = %llu\n", r.kept_songs);
    std::printf("soak_settled_by_question = %llu\n", r.settled);
    std::printf("soak_violations = %llu\n", r.violations);
    std::printf("soak_seconds = %.1f s\n", r.seconds);
    // A run too short to measure would divide by zero, so it gives 0.0.
    std::printf("soak_ops_per_s = %.1f ops/s\n", r.seconds > 0 ? r.ops / r.seconds : 0.0);
    std::fflush(stdout);
    return r.violations == 0 ? 0 : 1;
}
