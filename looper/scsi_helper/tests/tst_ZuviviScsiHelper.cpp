// zuvivi-scsi: what it refuses (commands, lengths, directions, devices, malformed messages),
// the relay round trip against a simulated pedal node, the capability it keeps, and Zuvivi's
// Linux access turning to it when the kernel refuses a vendor command.
#include "CFakeScsiNode.h"
#include "device/CLinuxStorageAccess.h"
#include "device/CScsiHelperClient.h"
#include "device/LooperModels.h"
#include "scsi_helper/CScsiRelay.h"
#include "scsi_helper/Capabilities.h"
#include "scsi_helper/RelayChecks.h"
#include "SkipReport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <grp.h>
#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Lets the enum be the type of a test data column; it has to stand at global scope, before the
// first addColumn that uses it.
Q_DECLARE_METATYPE(ERelayReason)

namespace
{
constexpr uid_t NOBODY = 65534;

// Builds a decoded request directly, without going through the wire format. Data bytes are
// attached for the outward direction alone, as a real request carries them. The block is copied
// without a bound, so cdb must fit into request.cdb.
SRelayRequest command_request(const QByteArray& cdb, EScsiDirection direction, uint32_t length)
{
    SRelayRequest request;
    request.kind = RELAY_COMMAND;
    request.cdbLength = uint8_t(cdb.size());
    std::memcpy(request.cdb, cdb.constData(), size_t(cdb.size()));
    request.direction = direction;
    request.dataLength = length;
    if (direction == SCSI_DIRECTION_OUT)
        request.data.assign(length, 0);
    return request;
}

// Runs the relay on its own thread at the other end of a socket pair, as the helper process
// would; every session's ending reason is kept.
class CThreadHelperStarter : public CScsiHelperStarter
{
public:
    explicit CThreadHelperStarter(CScsiSystem& system) : m_system(system) {}

    std::unique_ptr<CScsiHelperSession> start() override
    {
        // pair[0] goes to the session that the caller gets, pair[1] to the relay's thread, which
        // reads requests from it and writes replies to it.
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return nullptr;
        ++m_nStarted;
        auto thread = std::make_shared<std::thread>(
            [this, fd = pair[1]]
            {
                // The relay is a temporary and is gone before its descriptor is closed. The peer
                // can see the stream end before the reason is stored, so ends() is complete only
                // once the thread has been joined.
                const ERelayReason reason = CScsiRelay(m_system).serve(fd_reader(fd), fd);
                ::close(fd);
                std::lock_guard<std::mutex> lock(m_mtx);
                m_vecEnds.push_back(reason);
            });
        // The shared pointer keeps the thread object alive until the callback joins it, and makes
        // the callback copyable, which a captured std::thread would not be. A thread destroyed
        // without a join would end the program.
        return std::make_unique<CScsiHelperSession>(pair[0], [thread] { thread->join(); });
    }

    int started() const { return m_nStarted; }
    std::vector<ERelayReason> ends()
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        return m_vecEnds;
    }

private:
    CScsiSystem& m_system;
    std::atomic<int> m_nStarted{0};
    std::mutex m_mtx;
    std::vector<ERelayReason> m_vecEnds;
};

// Runs fn in a child process as the user nobody (when we are root) and returns its exit code.
template <typename F> int as_nobody(F fn)
{
    // The child works on a copy of the test's memory, so nothing fn changes is seen by the parent;
    // the exit code is the one result that comes back. Code 200 means the change of user failed,
    // and 255 that the child did not exit normally.
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // Groups go first, then the group ID, then the user ID: once the user ID is given up, the
        // process may no longer change the other two. Leaving with _exit keeps the child from
        // running the test program's own exit handlers.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
             ::setresuid(NOBODY, NOBODY, NOBODY) != 0))
            ::_exit(200);
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// Reads one field of this process's status as a hexadecimal number, which suits the capability
// masks and also a plain 0 or 1. A field that isn't found gives all bits set, a value that fails
// the comparisons in keepsOnlyRawIo instead of passing unnoticed.
uint64_t status_field(const std::string& name)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + ":", 0) == 0)
            return std::stoull(line.substr(name.size() + 1), nullptr, 16);
    return ~0ull;
}
} // namespace

class tst_ZuviviScsiHelper : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before every data row, so each row gets a new directory and node file. A
    // slot ending in _data fills the table for the slot of the same name.
    void init();

    void commandCheck_data();
    void commandCheck();
    void nodeKind_data();
    void nodeKind();
    void inquiry_data();
    void inquiry();
    void openRefusals_data();
    void openRefusals();
    void refusesNodeTheUserCannotOpen_data();
    void refusesNodeTheUserCannotOpen();
    void malformedRequests_data();
    void malformedRequests();
    void malformedReplies_data();
    void malformedReplies();
    void relayRoundTrip();
    void linuxAccessTurnsToHelper_data();
    void linuxAccessTurnsToHelper();
    void helperRefusalIsFinalForTheHandle();
    void helperProgram();
    void keepsOnlyRawIo();

private:
    // Replacing the pointer in init() deletes the directory of the row before, with all that was
    // put in it.
    std::unique_ptr<QTemporaryDir> m_pDir;
    std::string m_strNode;
};

void tst_ZuviviScsiHelper::init()
{
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
    // The user nobody must reach the node in the forked checks.
    QVERIFY(QFile::setPermissions(
        m_pDir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                            QFileDevice::ExeOther | QFileDevice::ExeGroup));
    m_strNode = (m_pDir->path() + "/sg0").toStdString();
    QFile node(QString::fromStdString(m_strNode));
    QVERIFY(node.open(QIODevice::WriteOnly));
    node.close();
    // The mode is set explicitly because the one given at creation depends on the umask. With 0660
    // the user nobody has no access, unless a test widens it.
    QVERIFY(::chmod(m_strNode.c_str(), 0660) == 0);
}

// Each refused row spoils one property of a request that would otherwise pass, so the expected
// reason points at one check. Values need the exact column type, hence the u suffixes.
void tst_ZuviviScsiHelper::commandCheck_data()
{
    QTest::addColumn<QByteArray>("cdb");
    QTest::addColumn<int>("direction");
    QTest::addColumn<uint>("length");
    QTest::addColumn<uint>("pageSize");
    QTest::addColumn<ERelayReason>("expected");
    const int in = SCSI_DIRECTION_IN, out = SCSI_DIRECTION_OUT, none = SCSI_DIRECTION_NONE;
    // The blocks are written out in hex and not made with make_command, so the rows don't depend
    // on that function. fromHex skips the spaces.
    const QByteArray info = QByteArray::fromHex("CBFE000001 0000000000");
    const QByteArray readData = QByteArray::fromHex("CBFF010001 0000000000");
    const QByteArray writeData = QByteArray::fromHex("CBFF010000 0000000000");
    const QByteArray setLength = QByteArray::fromHex("CBFE000000 0000000000");
    const QByteArray version = QByteArray::fromHex("CB01000000 0000000000");
    const QByteArray image = QByteArray::fromHex("CB02008000 0000000000");

    // What Zuvivi sends.
    QTest::newRow("read song information") << info << in << 5u << 2048u << RELAY_REASON_NONE;
    // 65536 bytes are 32 pages of 2048, the longest song transfer accepted here; the next row,
    // 6144, is three pages.
    QTest::newRow("read song data, block")
        << readData << in << 65536u << 2048u << RELAY_REASON_NONE;
    QTest::newRow("read song data, last pages")
        << readData << in << 6144u << 2048u << RELAY_REASON_NONE;
    // With a page size of 4096 this is exactly one page. Half of it is refused further down.
    QTest::newRow("write song data, stereo page")
        << writeData << out << 4096u << 4096u << RELAY_REASON_NONE;
    QTest::newRow("set song length") << setLength << out << 5u << 2048u << RELAY_REASON_NONE;
    QTest::newRow("read firmware version") << version << in << 2u << 2048u << RELAY_REASON_NONE;
    QTest::newRow("write firmware image") << image << out << 24576u << 2048u << RELAY_REASON_NONE;

    // Other commands.
    QTest::newRow("READ(10)") << QByteArray::fromHex("2800000000000000 8000") << in << 65536u
                              << 2048u << RELAY_REASON_COMMAND;
    // Length and direction would suit a song data write, so the command block itself has to be
    // what gets this refused.
    QTest::newRow("WRITE(10)") << QByteArray::fromHex("2A00000000000000 0100") << out << 2048u
                               << 2048u << RELAY_REASON_COMMAND;
    // Differs from the song information command in the fifth byte alone, 02 for 01.
    QTest::newRow("other vendor selector") << QByteArray::fromHex("CBFE000002 0000000000") << in
                                           << 5u << 2048u << RELAY_REASON_COMMAND;
    QTest::newRow("other vendor opcode") << QByteArray::fromHex("CCFE000001 0000000000") << in << 5u
                                         << 2048u << RELAY_REASON_COMMAND;
    // The song data read with 0x10 in its eighth byte. The whole block has to match, so a nonzero
    // byte in the unused tail is enough for a refusal.
    QTest::newRow("vendor command with an address")
        << QByteArray::fromHex("CBFF010001 0000100000") << in << 65536u << 2048u
        << RELAY_REASON_COMMAND;

    // Other command block lengths.
    QTest::newRow("INQUIRY, 6 bytes")
        << QByteArray::fromHex("120000006000") << in << 96u << 2048u << RELAY_REASON_CDB_LENGTH;
    // The first ten bytes are a valid command. The length of the block must therefore be checked
    // for itself, not just the bytes that are compared.
    QTest::newRow("song information in 12 bytes")
        << QByteArray::fromHex("CBFE000001 00000000000000") << in << 5u << 2048u
        << RELAY_REASON_CDB_LENGTH;

    // Other data lengths.
    QTest::newRow("song information, 4 bytes")
        << info << in << 4u << 2048u << RELAY_REASON_DATA_LENGTH;
    // Together with the 4-byte row this pins the length to exactly 5: neither a shorter nor a
    // longer buffer will do.
    QTest::newRow("song information, 6 bytes")
        << info << in << 6u << 2048u << RELAY_REASON_DATA_LENGTH;
    QTest::newRow("firmware image one short")
        << image << out << 24575u << 2048u << RELAY_REASON_DATA_LENGTH;
    // 67584 bytes are 33 whole pages, so the page rule is met and the upper bound has to refuse
    // it.
    QTest::newRow("song data past one block")
        << readData << in << 65536u + 2048u << 2048u << RELAY_REASON_DATA_LENGTH;
    // Zero is a multiple of any page size, so a test for whole pages would let it through; it
    // needs a check of its own.
    QTest::newRow("song data, nothing")
        << readData << in << 0u << 2048u << RELAY_REASON_DATA_LENGTH;
    QTest::newRow("song data, part of a page")
        << writeData << out << 1000u << 2048u << RELAY_REASON_DATA_LENGTH;
    // 2048 bytes are a whole page at the smaller page size but half of one at 4096, which is why
    // the check needs the page size of the model.
    QTest::newRow("song data, half a stereo page")
        << writeData << out << 2048u << 4096u << RELAY_REASON_DATA_LENGTH;

    // The wrong way.
    QTest::newRow("song information out") << info << out << 5u << 2048u << RELAY_REASON_DIRECTION;
    // The length is a valid block for this command, which leaves the direction as the one thing
    // wrong.
    QTest::newRow("song data in for a write")
        << writeData << in << 65536u << 2048u << RELAY_REASON_DIRECTION;
    QTest::newRow("firmware image in") << image << in << 24576u << 2048u << RELAY_REASON_DIRECTION;
    // The length says 5 but no data bytes are attached, since command_request adds them for the
    // outward direction alone.
    QTest::newRow("set length without data")
        << setLength << none << 5u << 2048u << RELAY_REASON_DIRECTION;
}

void tst_ZuviviScsiHelper::commandCheck()
{
    QFETCH(QByteArray, cdb);
    QFETCH(int, direction);
    QFETCH(uint, length);
    QFETCH(uint, pageSize);
    QFETCH(ERelayReason, expected);
    QCOMPARE(check_relay_command(command_request(cdb, EScsiDirection(direction), length), pageSize),
             expected);
}

// Device numbers as Linux assigns them: character major 21 is SCSI generic, block major 8 the
// first SCSI disk major. A disk takes 16 minors, so 8:16 is the second whole disk and 8:17 its
// first partition.
void tst_ZuviviScsiHelper::nodeKind_data()
{
    QTest::addColumn<uint>("type");
    QTest::addColumn<uint>("major");
    QTest::addColumn<uint>("minor");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("SCSI generic") << uint(S_IFCHR) << 21u << 3u << true;
    QTest::newRow("SCSI disk") << uint(S_IFBLK) << 8u << 16u << true;
    // Disks past the sixteenth continue on major 65, so testing for major 8 alone would refuse
    // them.
    QTest::newRow("SCSI disk, second major") << uint(S_IFBLK) << 65u << 0u << true;
    QTest::newRow("partition") << uint(S_IFBLK) << 8u << 17u << false;
    QTest::newRow("loop device") << uint(S_IFBLK) << 7u << 0u << false;
    QTest::newRow("/dev/null") << uint(S_IFCHR) << 1u << 3u << false;
    QTest::newRow("terminal") << uint(S_IFCHR) << 4u << 1u << false;
    // Block and character devices number their majors separately. A disk's major on a character
    // device names something else, so type and major must be judged together.
    QTest::newRow("character device with a disk's numbers") << uint(S_IFCHR) << 8u << 0u << false;
    QTest::newRow("regular file") << uint(S_IFREG) << 0u << 0u << false;
    QTest::newRow("directory") << uint(S_IFDIR) << 0u << 0u << false;
}

void tst_ZuviviScsiHelper::nodeKind()
{
    QFETCH(uint, type);
    QFETCH(uint, major);
    QFETCH(uint, minor);
    QFETCH(bool, accepted);
    struct stat st = {};
    // The stat result is made up here, so no such device has to exist on the machine. The
    // permission bits are there to show that they don't disturb the test of the type.
    st.st_mode = mode_t(type) | 0660;
    st.st_rdev = makedev(major, minor);
    QCOMPARE(check_node_kind(st), accepted ? RELAY_REASON_NONE : RELAY_REASON_NOT_SCSI_NODE);
}

void tst_ZuviviScsiHelper::inquiry_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<ERelayReason>("expected");
    QTest::addColumn<int>("model");
    // Device type, flags, additional length, then vendor (8) and product (16).
    const QByteArray head = QByteArray::fromHex("0080020200000000");
    // 8 bytes of head, 8 of vendor and 16 of product make 32, the shortest answer that is
    // accepted.
    QTest::newRow("KORVAN") << head + "MOXU    KORVAN          " << RELAY_REASON_NONE << 0;
    // With the revision and 60 zero bytes this is 96 bytes, the length the INQUIRY asks for. What
    // follows the product must not change the result.
    QTest::newRow("KORVAN_DOUBLE, rest of the answer")
        << head + "MOXU    KORVAN_DOUBLE   1.00" + QByteArray(60, 0) << RELAY_REASON_NONE << 1;
    QTest::newRow("product in lower case")
        << head + "MOXU    korvan_nano     " << RELAY_REASON_NONE << 2;
    // The explicit size 8 keeps the four zero bytes; without it the vendor would be 4 bytes long
    // and the product would move forward.
    QTest::newRow("vendor padded with zero bytes")
        << head + QByteArray("MOXU\0\0\0\0", 8) + "KORVAN          " << RELAY_REASON_NONE << 0;
    QTest::newRow("another vendor, pedal's product")
        << head + "SANDISK KORVAN          " << RELAY_REASON_NOT_PEDAL << 0;
    // The whole vendor field counts: a comparison of the first four letters would accept MOXUS.
    QTest::newRow("vendor text only begins alike")
        << head + "MOXUS   KORVAN          " << RELAY_REASON_NOT_PEDAL << 0;
    QTest::newRow("the maker's other product")
        << head + "MOXU    PLAYER          " << RELAY_REASON_NOT_PEDAL << 0;
    // The same rule for the product: a model's name followed by more text is not that model.
    QTest::newRow("product longer than a model's")
        << head + "MOXU    KORVAN_NANO_X   " << RELAY_REASON_NOT_PEDAL << 0;
    // One space less makes 31 bytes. The product can still be read, but its field is incomplete,
    // so the answer counts as missing and not as another device.
    QTest::newRow("answer cut before the product's end")
        << head + "MOXU    KORVAN         " << RELAY_REASON_NO_INQUIRY << 0;
    QTest::newRow("empty answer") << QByteArray() << RELAY_REASON_NO_INQUIRY << 0;
}

void tst_ZuviviScsiHelper::inquiry()
{
    QFETCH(QByteArray, answer);
    QFETCH(ERelayReason, expected);
    QFETCH(int, model);
    // Starts at 99, which is no model in the table, so an accepted answer that leaves it unset
    // fails the comparison. For refused answers the model column is a filler and is not compared.
    uint8_t found = 99;
    QCOMPARE(check_inquiry(reinterpret_cast<const uint8_t*>(answer.constData()),
                           size_t(answer.size()), found),
             expected);
    if (expected == RELAY_REASON_NONE)
        QCOMPARE(int(found), model);
}

void tst_ZuviviScsiHelper::openRefusals_data()
{
    QTest::addColumn<QString>("path"); // "node" is the simulated pedal node
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<QString>("product");
    QTest::addColumn<ERelayReason>("expected");
    // True where the refusal can come only from the answer to INQUIRY, or where the node is
    // accepted; false where it must come before anything is sent.
    QTest::addColumn<bool>("inquired");
    const QString pedal = "KORVAN_DOUBLE   ";
    QTest::newRow("the pedal") << "node"
                               << "MOXU    " << pedal << RELAY_REASON_NONE << true;
    QTest::newRow("another vendor's SCSI node")
        << "node"
        << "SANDISK " << pedal << RELAY_REASON_NOT_PEDAL << true;
    QTest::newRow("the maker's other product")
        << "node"
        << "MOXU    "
        << "PLAYER          " << RELAY_REASON_NOT_PEDAL << true;
    // The path is a proper node when it is looked at, but the open lands on a regular file.
    // Comparing the opened descriptor with the first look reveals it, before any command is sent.
    QTest::newRow("node swapped for a file before the open")
        << "swapped"
        << "MOXU    " << pedal << RELAY_REASON_NODE_CHANGED << false;
    QTest::newRow("regular file") << "file"
                                  << ""
                                  << "" << RELAY_REASON_NOT_SCSI_NODE << false;
    QTest::newRow("/dev/null") << "/dev/null"
                               << ""
                               << "" << RELAY_REASON_NOT_SCSI_NODE << false;
    // The lookup follows the link, so the target is judged and not the link.
    QTest::newRow("link to /dev/null") << "link"
                                       << ""
                                       << "" << RELAY_REASON_NOT_SCSI_NODE << false;
    QTest::newRow("directory") << "dir"
                               << ""
                               << "" << RELAY_REASON_NOT_SCSI_NODE << false;
    QTest::newRow("nothing there") << "missing"
                                   << ""
                                   << "" << RELAY_REASON_NO_NODE << false;
    QTest::newRow("relative path") << "dev/sg0"
                                   << ""
                                   << "" << RELAY_REASON_PATH << false;
}

void tst_ZuviviScsiHelper::openRefusals()
{
    QFETCH(QString, path);
    QFETCH(QString, vendor);
    QFETCH(QString, product);
    QFETCH(ERelayReason, expected);
    QFETCH(bool, inquired);
    const QString dir = m_pDir->path();
    QFile file(dir + "/file");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QFile::link("/dev/null", dir + "/link"));
    QVERIFY(QDir().mkpath(dir + "/dir"));
    const std::map<QString, std::string> paths = {
        {"node", m_strNode},
        {"file", (dir + "/file").toStdString()},
        {"link", (dir + "/link").toStdString()},
        {"dir", (dir + "/dir").toStdString()},
        {"missing", (dir + "/sg9").toStdString()},
    };
    // Names found in the map stand for files in the temporary directory. Others, such as /dev/null
    // and dev/sg0, are used as paths just as they are.
    const auto named = paths.find(path);

    CVirtualMassStoragePedal pedal(1, 9);
    CFakeScsiNode system(pedal, m_strNode, true);
    system.set_inquiry(vendor.toStdString(), product.toStdString());
    std::string target = named != paths.end() ? named->second : path.toStdString();
    if (path == "swapped")
    {
        target = m_strNode;
        // Takes effect at the open and leaves the earlier lookup on the real node, which puts the
        // change between the two steps.
        system.swap_on_open(paths.at("file"));
    }
    SPedalNode node;
    QCOMPARE(open_pedal_node(system, target, node), expected);
    // A descriptor is handed out on success alone. From then on it belongs to the caller, which is
    // why the test closes it.
    QCOMPARE(node.fd >= 0, expected == RELAY_REASON_NONE);
    if (node.fd >= 0)
    {
        QCOMPARE(int(node.model), 1);
        ::close(node.fd);
    }
    // Nothing but INQUIRY reaches a node before it is accepted.
    const auto commands = system.commands();
    // The fake records a command before it judges it, so this count would also show one that had
    // failed.
    QCOMPARE(int(commands.size()), inquired ? 1 : 0);
    if (inquired)
        QCOMPARE(
            QByteArray(reinterpret_cast<const char*>(commands[0].data()), int(commands[0].size())),
            QByteArray::fromHex("120000006000"));
    // The fake answers INQUIRY itself, so even for an accepted node the pedal has seen no command
    // yet.
    QVERIFY(pedal.commands().empty());
}

void tst_ZuviviScsiHelper::refusesNodeTheUserCannotOpen_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<ERelayReason>("expected");
    // As root the check runs as nobody, to whom the node's "other" bits apply.
    const bool root = ::geteuid() == 0;
    // Without root the test's own user owns the file, and the owner bits decide instead: 0000
    // against 0660 for root, where nobody falls under the last digit.
    QTest::newRow("no access") << (root ? 0660 : 0000) << RELAY_REASON_NOT_PERMITTED;
    QTest::newRow("read only") << (root ? 0664 : 0400) << RELAY_REASON_NOT_PERMITTED;
    QTest::newRow("write only") << (root ? 0662 : 0200) << RELAY_REASON_NOT_PERMITTED;
    QTest::newRow("read and write") << (root ? 0666 : 0600) << RELAY_REASON_NONE;
}

void tst_ZuviviScsiHelper::refusesNodeTheUserCannotOpen()
{
    QFETCH(int, mode);
    QFETCH(ERelayReason, expected);
    QVERIFY(::chmod(m_strNode.c_str(), mode_t(mode)) == 0);
    CVirtualMassStoragePedal pedal(0, 9);
    CFakeScsiNode system(pedal, m_strNode, true);
    // The lambda runs in the child, and the reason comes back as its exit code, so it has to fit
    // in 8 bits. The recorded commands exist only in the child's copy of the fake, so they must be
    // checked there; 100 reports that a refused node was sent something.
    const int result = as_nobody(
        [&]
        {
            SPedalNode node;
            const ERelayReason reason = open_pedal_node(system, m_strNode, node);
            // A refused node was never asked anything.
            if (reason != RELAY_REASON_NONE && !system.commands().empty())
                return 100;
            return int(reason);
        });
    QCOMPARE(result, int(expected));
}

// A reason of TRUNCATED means the stream ended inside a message that was acceptable up to there;
// MALFORMED means a value was refused. Numbers are little-endian, and 4F and 43 are the kinds O
// and C.
void tst_ZuviviScsiHelper::malformedRequests_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<ERelayReason>("expected");
    // An end of input between two requests is the normal end of a session: no reason and no reply.
    QTest::newRow("nothing") << QByteArray() << RELAY_REASON_NONE;
    QTest::newRow("unknown kind") << QByteArray("X") << RELAY_REASON_MALFORMED;
    QTest::newRow("open, empty path") << QByteArray::fromHex("4F0000") << RELAY_REASON_MALFORMED;
    // The bytes 01 04 give a length of 1025, and that many bytes do follow, so the size is refused
    // and not a cut.
    QTest::newRow("open, path longer than the bound")
        << QByteArray::fromHex("4F0104") + QByteArray(1025, '/') << RELAY_REASON_MALFORMED;
    QTest::newRow("open, length field cut")
        << QByteArray::fromHex("4F05") << RELAY_REASON_TRUNCATED;
    QTest::newRow("open, path cut")
        << QByteArray::fromHex("4F0A00") + "/dev" << RELAY_REASON_TRUNCATED;
    // The length 9 counts the zero byte. System calls would stop reading the path there, so the
    // path checked and the path opened could differ.
    QTest::newRow("open, zero byte in the path")
        << QByteArray::fromHex("4F0900") + QByteArray("/dev/sg0\0", 9) << RELAY_REASON_MALFORMED;
    QTest::newRow("command, no command block")
        << QByteArray::fromHex("4300") << RELAY_REASON_MALFORMED;
    // 0x11 announces 17 bytes and none follow. The expected reason is MALFORMED and not TRUNCATED,
    // so the length must be judged before the block is read.
    QTest::newRow("command, block longer than any")
        << QByteArray::fromHex("4311") << RELAY_REASON_MALFORMED;
    const QByteArray info = QByteArray::fromHex("430ACBFE0000010000000000");
    // Again no data follows, so the bound has to be applied before anything is read or reserved
    // for 4 GiB.
    QTest::newRow("command, data length of 4 GiB")
        << info + QByteArray::fromHex("01FFFFFFFF") << RELAY_REASON_MALFORMED;
    // 01 is the direction, and 01 00 01 00 is 65537, one more than a full song block of 65536.
    QTest::newRow("command, data length one past the bound")
        << info + QByteArray::fromHex("0101000100") << RELAY_REASON_MALFORMED;
    QTest::newRow("command, unknown direction")
        << info + QByteArray::fromHex("0305000000") << RELAY_REASON_MALFORMED;
    QTest::newRow("command, block cut")
        << QByteArray::fromHex("430ACBFE00") << RELAY_REASON_TRUNCATED;
    // Direction out with 5 bytes announced, but just two are there.
    QTest::newRow("command, data cut")
        << info + QByteArray::fromHex("02050000000000") << RELAY_REASON_TRUNCATED;
    // Nothing is wrong with the message; it is refused because commands need an accepted node
    // first.
    QTest::newRow("well formed, before the open")
        << info + QByteArray::fromHex("0105000000") << RELAY_REASON_NOT_OPEN;
}

void tst_ZuviviScsiHelper::malformedRequests()
{
    QFETCH(QByteArray, bytes);
    QFETCH(ERelayReason, expected);
    CVirtualMassStoragePedal pedal(0, 9);
    CFakeScsiNode system(pedal, m_strNode, true);
    int pair[2];
    QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
    // Requests come from memory and the reply goes into a socket pair. Nobody reads until serve
    // has returned, which works because one short reply fits in the socket's buffer.
    const ERelayReason reason = CScsiRelay(system).serve(
        memory_reader(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())),
        pair[1]);
    ::close(pair[1]);
    QCOMPARE(reason, expected);

    SRelayReply reply;
    const ERelayDecode decoded = decode_reply(fd_reader(pair[0], 1000), 0, reply);
    ::close(pair[0]);
    // Without a refusal nothing was written, so the reader meets the end of the stream at once.
    if (expected == RELAY_REASON_NONE)
        QCOMPARE(decoded, RELAY_END);
    else
    {
        QCOMPARE(decoded, RELAY_DECODED);
        QCOMPARE(reply.status, RELAY_STATUS_REFUSED);
        QCOMPARE(reply.reason, expected);
    }
    // Not even an INQUIRY may go out for a message that was refused.
    QVERIFY(system.commands().empty());
}

void tst_ZuviviScsiHelper::malformedReplies_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<uint>("asked");
    QTest::addColumn<int>("expected");
    // status, reason, error (4), data length (4), data
    QTest::newRow("two bytes in, as asked")
        << QByteArray::fromHex("0000000000000200000009 00") << 2u << int(RELAY_DECODED);
    // The length field says 3 where 2 were asked for. It is refused although the bytes are there,
    // because the caller's buffer holds 2.
    QTest::newRow("more data than asked")
        << QByteArray::fromHex("0000000000000300000009 0000") << 2u << int(RELAY_MALFORMED);
    QTest::newRow("data length of 4 GiB")
        << QByteArray::fromHex("00000000000000FFFFFFFF") << 65536u << int(RELAY_MALFORMED);
    QTest::newRow("unknown status")
        << QByteArray::fromHex("0700000000000000000000") << 0u << int(RELAY_MALFORMED);
    QTest::newRow("unknown reason")
        << QByteArray::fromHex("02FF000000000000000000") << 0u << int(RELAY_MALFORMED);
    QTest::newRow("head cut") << QByteArray::fromHex("000000") << 0u << int(RELAY_TRUNCATED);
    // The length 5 is what was asked for, so it passes the bound; the reply then ends after two
    // data bytes.
    QTest::newRow("data cut") << QByteArray::fromHex("00000000000005000000 0102") << 5u
                              << int(RELAY_TRUNCATED);
}

void tst_ZuviviScsiHelper::malformedReplies()
{
    QFETCH(QByteArray, bytes);
    QFETCH(uint, asked);
    QFETCH(int, expected);
    SRelayReply reply;
    QCOMPARE(int(decode_reply(memory_reader(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                            size_t(bytes.size())),
                              asked, reply)),
             expected);
    // Holds after a failed decode as well, so a caller can't be left with more data than it has
    // room for.
    QVERIFY(reply.data.size() <= asked);
}

// Runs a whole session between the client and the relay, from the open through good and rejected
// commands to the refusal that ends it.
void tst_ZuviviScsiHelper::relayRoundTrip()
{
    CVirtualMassStoragePedal pedal(1, 9);
    // 6000 bytes do not fill whole pages, so the read below has to go past the song's end to a
    // page boundary.
    std::vector<uint8_t> song(6000);
    for (size_t i = 0; i < song.size(); ++i)
        song[i] = uint8_t(i * 7);
    pedal.set_song(song);
    CFakeScsiNode system(pedal, m_strNode, true);
    CThreadHelperStarter starter(system);
    {
        std::unique_ptr<CScsiHelperSession> session = starter.start();
        QVERIFY(session);
        QVERIFY(session->open_node(m_strNode));

        uint8_t info[5] = {};
        QVERIFY(session->command(make_command(CMD_READ_SONG_INFO), true, info, sizeof(info)));
        // After a first byte of 0 comes the song's length, least significant byte first: 70 17 00
        // 00 is 0x1770, or 6000.
        QCOMPARE(QByteArray(reinterpret_cast<char*>(info), 5), QByteArray::fromHex("0070170000"));
        std::vector<uint8_t> data(8192); // two stereo pages
        QVERIFY(session->command(make_command(CMD_READ_SONG_DATA), true, data.data(),
                                 uint32_t(data.size())));
        // The first 6000 bytes are compared; the other 2192 are padding up to the second page's
        // end.
        QVERIFY(std::equal(song.begin(), song.end(), data.begin()));

        uint8_t version[2] = {};
        QVERIFY(session->command(make_command(CMD_READ_FIRMWARE_VERSION), true, version, 2));
        QCOMPARE(int(version[0] | version[1] << 8), 9);

        // A command the pedal rejects is reported as failed, and the session goes on.
        pedal.fail_command(1);
        QVERIFY(!session->command(make_command(CMD_READ_FIRMWARE_VERSION), true, version, 2));
        QVERIFY(!session->broken());

        // A disk read is refused, and ends the session.
        SCommandBlock read10;
        // 0x28 is READ(10), and the 1 in byte 8 asks for one block, which matches the 512-byte
        // buffer.
        read10.bytes[0] = 0x28;
        read10.bytes[8] = 1;
        std::vector<uint8_t> sector(512);
        QVERIFY(!session->command(read10, true, sector.data(), uint32_t(sector.size())));
        QCOMPARE(session->last_reason(), RELAY_REASON_COMMAND);
        QVERIFY(session->broken());
        // A command that worked before now fails because the session is over. The counts below
        // show that it did not reach the node.
        QVERIFY(!session->command(make_command(CMD_READ_SONG_INFO), true, info, sizeof(info)));
    }
    // The session's scope has closed by now, so the relay's thread has been joined and its reason
    // is stored.
    QCOMPARE(starter.ends(), std::vector<ERelayReason>{RELAY_REASON_COMMAND});
    // INQUIRY and the four vendor commands reached the node; the disk read did not.
    const auto commands = system.commands();
    QCOMPARE(int(commands.size()), 5);
    for (const auto& cdb : commands)
        QVERIFY(cdb[0] == 0x12 || cdb[0] == 0xCB);
    // The command that the pedal was told to fail is counted too: song information, song data and
    // two version reads.
    QCOMPARE(int(pedal.commands().size()), 4);
}

void tst_ZuviviScsiHelper::linuxAccessTurnsToHelper_data()
{
    QTest::addColumn<int>("directError");
    QTest::addColumn<bool>("relayed");
    QTest::newRow("EPERM") << EPERM << true;
    QTest::newRow("EACCES") << EACCES << true;
    QTest::newRow("EIO is a failure, not a missing capability") << EIO << false;
}

void tst_ZuviviScsiHelper::linuxAccessTurnsToHelper()
{
    // Two fakes share one pedal and one node file: the unprivileged one is what the application
    // sees directly, the privileged one what the helper sees. Their separate command lists tell
    // which way a command went.
    QFETCH(int, directError);
    QFETCH(bool, relayed);
    CVirtualMassStoragePedal pedal(0, 8);
    pedal.set_song(std::vector<uint8_t>(100, 0x5A));
    CFakeScsiNode unprivileged(pedal, m_strNode, false);
    unprivileged.set_direct_error(directError);
    CFakeScsiNode privileged(pedal, m_strNode, true);
    auto starter = std::make_unique<CThreadHelperStarter>(privileged);
    // Taken before the starter is moved away. The object itself stays where it is, and the
    // reference is good for as long as access owns it.
    CThreadHelperStarter& helper = *starter;
    CLinuxStorageAccess access((m_pDir->path() + "/sys").toStdString(), "/dev", &unprivileged,
                               std::move(starter));

    for (int session = 1; session <= 2; ++session)
    {
        const intptr_t handle =
            access.open(m_strNode, STORAGE_ACCESS_READ | STORAGE_ACCESS_WRITE, 0);
        QVERIFY(handle != CStorageAccess::INVALID_HANDLE);
        uint8_t info[5] = {};
        // With EIO the call has to fail: the helper is for a missing permission, not for a second
        // try after a device error.
        QCOMPARE(access.pass_through(handle, make_command(CMD_READ_SONG_INFO), true, info, 5),
                 relayed);
        uint8_t version[2] = {};
        QCOMPARE(
            access.pass_through(handle, make_command(CMD_READ_FIRMWARE_VERSION), true, version, 2),
            relayed);
        if (relayed)
        {
            // 0x64 is 100, the length of the song set above.
            QCOMPARE(QByteArray(reinterpret_cast<char*>(info), 5),
                     QByteArray::fromHex("0064000000"));
            QCOMPARE(int(version[0]), 8);
        }
        access.close(handle);
        // One direct try per opened handle; after a refusal for want of the capability the
        // handle's commands go through one helper session, which ends with the handle.
        QCOMPARE(int(unprivileged.commands().size()), relayed ? session : 2 * session);
        QCOMPARE(helper.started(), relayed ? session : 0);
        // Checked right after close(), so closing the handle must wait for the helper's session to
        // finish.
        QCOMPARE(int(helper.ends().size()), relayed ? session : 0);
    }
    for (ERelayReason end : helper.ends())
        QCOMPARE(end, RELAY_REASON_NONE);
    // Two commands in each of two sessions make 4; with EIO nothing gets as far as the pedal.
    QCOMPARE(int(pedal.commands().size()), relayed ? 4 : 0);
}

void tst_ZuviviScsiHelper::helperRefusalIsFinalForTheHandle()
{
    // The node answers INQUIRY as another maker's drive: the helper refuses it, and the
    // handle does not start a helper again for every command.
    CVirtualMassStoragePedal pedal(0, 9);
    CFakeScsiNode unprivileged(pedal, m_strNode, false);
    CFakeScsiNode privileged(pedal, m_strNode, true);
    privileged.set_inquiry("SANDISK ", "KORVAN          ");
    auto starter = std::make_unique<CThreadHelperStarter>(privileged);
    CThreadHelperStarter& helper = *starter;
    CLinuxStorageAccess access((m_pDir->path() + "/sys").toStdString(), "/dev", &unprivileged,
                               std::move(starter));
    const intptr_t handle = access.open(m_strNode, STORAGE_ACCESS_READ | STORAGE_ACCESS_WRITE, 0);
    QVERIFY(handle != CStorageAccess::INVALID_HANDLE);
    uint8_t info[5] = {};
    QVERIFY(!access.pass_through(handle, make_command(CMD_READ_SONG_INFO), true, info, 5));
    // The second call must fail from what the handle remembers; the count of one started helper
    // below shows that.
    QVERIFY(!access.pass_through(handle, make_command(CMD_READ_SONG_INFO), true, info, 5));
    access.close(handle);
    QCOMPARE(helper.started(), 1);
    QCOMPARE(helper.ends(), std::vector<ERelayReason>{RELAY_REASON_NOT_PEDAL});
    QVERIFY(pedal.commands().empty());
}

void tst_ZuviviScsiHelper::helperProgram()
{
    // The built program: it gets through its start (capabilities, descriptors) and answers.
    CProcessScsiHelperStarter starter(ZUVIVI_SCSI_PROGRAM);
    const struct
    {
        std::string path;
        ERelayReason expected;
    } cases[] = {
        {"/dev/null", RELAY_REASON_NOT_SCSI_NODE},
        {m_strNode, RELAY_REASON_NOT_SCSI_NODE}, // a regular file to the real kernel
        {"sg0", RELAY_REASON_PATH},
    };
    // A refusal ends the session, so each path gets a newly started program.
    for (const auto& c : cases)
    {
        std::unique_ptr<CScsiHelperSession> session = starter.start();
        QVERIFY(session);
        QVERIFY(!session->open_node(c.path));
        QCOMPARE(session->last_reason(), c.expected);
    }
    // No node is opened in this session, so the command must be turned down for that reason,
    // whatever it is.
    std::unique_ptr<CScsiHelperSession> session = starter.start();
    uint8_t info[5] = {};
    QVERIFY(!session->command(make_command(CMD_READ_SONG_INFO), true, info, 5));
    QCOMPARE(session->last_reason(), RELAY_REASON_NOT_OPEN);

    // A program that doesn't exist has to show up at start() as a null session, not later at the
    // first command.
    QVERIFY(!CProcessScsiHelperStarter(m_pDir->path().toStdString() + "/none").start());
}

void tst_ZuviviScsiHelper::keepsOnlyRawIo()
{
    const uint64_t rawIo = 1ull << CAP_SYS_RAWIO;
    const bool root = ::geteuid() == 0;
    // Giving up capabilities can't be undone, so it happens in a child and the later tests keep
    // theirs. The exit code tells which check failed.
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        std::string error;
        if (!keep_only_raw_io(error))
            ::_exit(1);
        const uint64_t permitted = status_field("CapPrm");
        const uint64_t effective = status_field("CapEff");
        // Root must end with exactly this one capability. Another user may have had none to begin
        // with, so there the test is just that nothing else is left.
        if ((permitted & ~rawIo) || (effective & ~rawIo) || (root && permitted != rawIo))
            ::_exit(2);
        if (status_field("CapInh") != 0 || status_field("CapAmb") != 0)
            ::_exit(3);
        // Dropping capabilities from the bounding set itself takes privilege, so this can be
        // expected of root alone.
        if (root && (status_field("CapBnd") & ~rawIo))
            ::_exit(4);
        // With this flag set, a program started later can't gain privileges through set-user-ID
        // bits or file capabilities.
        if (status_field("NoNewPrivs") != 1)
            ::_exit(5);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);

    if (!root)
        SKIP_MISSING("a set-user-ID start can only be made as root");
    const pid_t setuid = ::fork();
    if (setuid == 0)
    {
        // As a set-user-ID root program started by nobody would be.
        std::string error;
        // Real user nobody, effective and saved user root: the state in which a set-user-ID root
        // program begins.
        if (::setresuid(NOBODY, 0, 0) != 0)
            ::_exit(10);
        ::_exit(keep_only_raw_io(error) ? 11 : 0);
    }
    ::waitpid(setuid, &status, 0);
    QVERIFY(WIFEXITED(status));
    // Here 0 means that keep_only_raw_io refused to go on; 11 would mean that it accepted such a
    // start.
    QCOMPARE(WEXITSTATUS(status), 0);
}

// The Qt macro defines a function called main. Renaming it for that one line leaves the name free
// and lets the tests be passed to SKIP_REPORTING_MAIN as qtest_main.
#define main qtest_main
QTEST_GUILESS_MAIN(tst_ZuviviScsiHelper)
#undef main
SKIP_REPORTING_MAIN(qtest_main)
#include "tst_ZuviviScsiHelper.moc"
