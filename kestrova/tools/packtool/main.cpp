// kestrova-packtool: makes, lists, checks and signs firmware pack files.
//
//   kestrova-packtool build out.dat --product 10002 --block layout.ini image.bin [--block ...]
//   kestrova-packtool list pack.dat
//   kestrova-packtool check pack.dat
//   kestrova-packtool sign pack.dat --key SECRET.key --version a.b.c   (writes pack.dat.minisig)
//   kestrova-packtool verify pack.dat [--key PUBLIC.pub]
//   kestrova-packtool publish PACKS_DIR OUT_DIR --key SECRET.key [--app-version V]
//   kestrova-packtool publish --check OUT_DIR [--key PUBLIC.pub]
//   kestrova-packtool --version
//
// Exit code 0 on success, 1 when the pack is faulty or cannot be made,
// 2 on a usage error.
#include "KestrovaVersion.h"
#include "firmware/CPackCheck.h"
#include "firmware/CPackFile.h"
#include "firmware/CPackSignature.h"
#include "tools/packtool/CPackBuilder.h"
#include "tools/packtool/CPackSigner.h"
#include "tools/packtool/CReleaseTree.h"
#include "util/CPrompt.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

#include <cstdio>
#include <vector>

#ifdef Q_OS_UNIX
#include <csignal>
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace
{

// Messages the readers would show in a box go to stderr instead.
class CConsolePrompt : public CPrompt
{
public:
    // The title, icon and parent are dropped, since a console has no use for them. The text goes
    // to stderr so that the results printed on stdout can be piped on their own.
    void message(const QString&, const QString& text, QObject*, EIcon) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    // Answers false at once, whatever default the caller offers, so a question never holds up a
    // script. The line on stderr shows which question was declined.
    bool question(const QString&, const QString& text, QObject*, EIcon, bool) override
    {
        std::fprintf(stderr, "%s (answered No)\n", qPrintable(text));
        return false;
    }
    // Returns a null name without asking. File names for this tool come from the command line
    // alone, as they do for save_file_name below.
    QString open_file_name(QObject*, const QString&, const QString&, const QString&) override
    {
        return QString();
    }
    QString save_file_name(QObject*, const QString&, const QString&, const QString&) override
    {
        return QString();
    }
};

// Returns the usage exit code, so a command can leave with "return usage()" wherever its arguments
// do not fit.
int usage()
{
    std::fprintf(stderr,
                 "usage:\n"
                 "  kestrova-packtool build OUT.dat --product ID --block LAYOUT.ini IMAGE.bin "
                 "[--block LAYOUT.ini IMAGE.bin ...]\n"
                 "  kestrova-packtool list PACK.dat\n"
                 "  kestrova-packtool check PACK.dat\n"
                 "  kestrova-packtool sign PACK.dat --key SECRET.key --version A.B.C\n"
                 "  kestrova-packtool verify PACK.dat [--key PUBLIC.pub]\n"
                 "  kestrova-packtool publish PACKS_DIR OUT_DIR --key SECRET.key "
                 "[--app-version V]\n"
                 "  kestrova-packtool publish --check OUT_DIR [--key PUBLIC.pub]\n"
                 "  kestrova-packtool --version\n");
    return 2;
}

// Takes the whole file with no limit on its size; key files go through read_bounded or
// read_secret_key_file instead. When the file cannot be opened, out keeps its old contents.
bool read_all(const QString& path, QByteArray& out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    out = file.readAll();
    return true;
}

// Gathers the product id and the blocks in one pass over the arguments. The builder is given the
// output path only in write, so a usage error or an unreadable input returns before the output is
// touched. Bad arguments give 2, files that cannot be read or written give 1.
int build(const QStringList& args)
{
    if (args.size() < 1)
        return usage();
    const QString out = args[0];
    CPackBuilder builder;
    QString product;
    int blocks = 0;
    // args[0] is the output, so options start at 1. For "out.dat --product 10002 --block a.ini
    // b.bin" there are 6 arguments: i is 1 at --product, which uses up 2, then 3 at --block, which
    // uses up 4 and 5, and the loop ends at 6. An option too near the end to have its values falls
    // through to usage.
    for (int i = 1; i < args.size(); ++i)
    {
        if (args[i] == "--product" && i + 1 < args.size())
        {
            // One product per pack: a second id would silently replace the first.
            if (!product.isEmpty())
            {
                std::fprintf(stderr, "--product given more than once\n");
                return 2;
            }
            product = args[++i];
            // The reader takes digits only; a sign or a space would read as
            // product 0, which every pedal refuses.
            bool digits = !product.isEmpty();
            for (const QChar c : product)
                digits = digits && c >= '0' && c <= '9';
            // The digits alone do not bound the value: 4294967296 is all digits but one above the
            // largest 32-bit number, so toUInt clears fits. The length test below is separate,
            // because leading zeros can make a small number long; the id must stay at least one
            // byte shorter than its field in the header.
            bool fits = false;
            product.toUInt(&fits, 10);
            if (!digits || !fits ||
                product.size() >= int(PackFormat::kProductIdEnd - PackFormat::kProductIdOffset))
            {
                std::fprintf(stderr, "product id must be a decimal number: %s\n",
                             qPrintable(product));
                return 2;
            }
            builder.set_product_id(product.toLatin1());
        }
        else if (args[i] == "--block" && i + 2 < args.size())
        {
            QByteArray layout, image;
            if (!read_all(args[i + 1], layout) || !read_all(args[i + 2], image))
                return 1;
            // Only the file name goes into the pack, not the folder it was read from. Blocks are
            // added in command line order, so that order must be kept if the parsing changes.
            builder.add_block(layout, image, QFileInfo(args[i + 2]).fileName().toUtf8());
            ++blocks;
            i += 2;
        }
        else
            return usage();
    }
    if (product.isEmpty())
        return usage();
    // Counted over the whole command line and tested before write, so a pack with too many blocks
    // is refused before an output file exists.
    if (blocks > int(PackFormat::kMaxDataBlocks))
    {
        std::fprintf(stderr, "at most %u blocks fit in a pack\n", PackFormat::kMaxDataBlocks);
        return 1;
    }
    QString error;
    if (!builder.write(out, error))
    {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s: product %s, %d block(s)\n", qPrintable(out), qPrintable(product), blocks);
    return 0;
}

// Shared by the commands that read a pack. It prints the reader's own reason, so a caller only has
// to return 1.
bool open_pack(CPackFile& pack, const QString& path)
{
    if (pack.open(path))
        return true;
    std::printf("%s: %s\n", qPrintable(path), qPrintable(pack.m_strError));
    return false;
}

// Shows what the pack's header and layouts say without judging them; check does that. A layout
// that cannot be read is noted in its place, the loop goes on to the next block, and the exit code
// stays 0.
int list(const QString& path)
{
    CPackFile pack;
    if (!open_pack(pack, path))
        return 1;
    std::printf("product %u, %u block(s)\n", pack.get_file_product_ID(), pack.data_number());
    for (unsigned i = 0; i < pack.data_number(); ++i)
    {
        const SDataHead* head = pack.data_head(i);
        // Blocks count from 0 in the code and from 1 in what is printed, here and in check.
        std::printf("block %u: layout %u bytes at %u, image %u bytes at %u, unpacked %u\n", i + 1,
                    head->config_length(), head->config_offset(), head->stored_length(),
                    head->image_offset(), head->unpacked_length());
        unsigned size = 0;
        if (const unsigned char* text = pack.get_file_config(i, size))
        {
            // The text is taken by its length, so it needs no terminating zero. Latin-1 maps every
            // byte to a character, so odd bytes in a layout cannot make the conversion fail.
            const QString layout =
                QString::fromLatin1(reinterpret_cast<const char*>(text), int(size));
            for (const QString& line : layout.split('\n', Qt::SkipEmptyParts))
                std::printf("    %s\n", qPrintable(line.trimmed()));
        }
        else
            std::printf("    (layout unreadable: %s)\n", qPrintable(pack.m_strError));
    }
    return 0;
}

// Goes through all blocks even after a fault, so one run names every faulty block. The exit code
// is 1 as soon as there is one.
int check(const QString& path)
{
    CPackFile pack;
    if (!open_pack(pack, path))
        return 1;
    int faults = 0;
    std::vector<CPackCheck::SBlock> sound;
    for (unsigned i = 0; i < pack.data_number(); ++i)
    {
        // The pack keeps the reason of its last failure: only one that this
        // block's steps gave may be shown for it.
        pack.m_strError.clear();
        CPackCheck::SBlock block = CPackCheck::check_block(pack, i);
        if (block.result == CPackCheck::CHECK_OK)
        {
            // A block that passed must have at least one sector, since front() on an empty vector
            // is undefined. The reference points into block, so the line has to be printed before
            // block is moved into sound.
            const SFlashSector& first = block.layout.m_vecSector.front();
            std::printf("block %u: ok, type %u at 0x%08X, %u of %u bytes, %u sector(s)\n", i + 1,
                        first.type, first.start_address, block.image_size,
                        block.layout.m_nTotalSize, block.erase_count());
            sound.push_back(std::move(block));
            continue;
        }
        ++faults;
        // The block's own error comes first. Only when that is empty and the result is
        // CHECK_RESTORE does the pack's last error explain it, and the fixed text is left for a
        // block where neither says anything.
        QString why = block.error;
        if (why.isEmpty() && block.result == CPackCheck::CHECK_RESTORE)
            why = pack.m_strError;
        if (why.isEmpty())
            why = "cannot be read";
        std::printf("block %u: %s\n", i + 1, qPrintable(why));
    }
    // The blocks are checked pairwise as the update would erase and write them.
    const CPackCheck::SBlock overlap = CPackCheck::check_overlaps(sound);
    // Only blocks that passed are in sound, so a faulty block takes no part in this test: with
    // block 2 of 3 faulty, blocks 1 and 3 are compared. An overlap adds one fault and so fails a
    // pack whose blocks are each sound.
    if (overlap.result != CPackCheck::CHECK_OK)
    {
        ++faults;
        std::printf("%s\n", qPrintable(overlap.error));
    }
    std::printf("%s\n", faults ? "pack is faulty" : "pack is sound");
    return faults ? 1 : 0;
}

#ifdef Q_OS_UNIX
// The terminal as it was before echo went off, put back by the handler
// when Ctrl-C or a kill ends the program while the password is typed.
termios g_savedTerminal{};
// The one thing the handler tests, hence volatile sig_atomic_t, the type that a signal handler and
// the code it interrupts may share. While it is 1, g_savedTerminal must hold the settings to go
// back to.
volatile sig_atomic_t g_terminalQuiet = 0;

extern "C" void restore_terminal_and_reraise(int signal_number)
{
    if (g_terminalQuiet)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    // With the default action back in place, raising the same signal ends the program as if it had
    // never been caught, so the calling shell sees death by that signal. The signal is blocked
    // while its handler runs, so it takes effect when the handler returns.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}
#endif

// The password of an encrypted secret key, into locked memory: asked on
// the terminal without echo, or one line of standard input when that is
// not a terminal. Standard input is unbuffered first, so no stdio buffer
// keeps a copy.
bool read_password(CLockedBytes& out)
{
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    // Any earlier contents are dropped. An input that ends at once leaves the size 0 and still
    // returns true, which means an empty password, not a failure.
    out.size = 0;
#ifdef Q_OS_UNIX
    const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_savedTerminal) == 0;
    struct sigaction restore = {}, oldInt = {}, oldTerm = {};
    if (tty)
    {
        // The order matters: the settings are saved first, then the handlers go in, and only then
        // is echo turned off. A signal at any point after that finds both a handler and good
        // settings to restore.
        restore.sa_handler = restore_terminal_and_reraise;
        sigemptyset(&restore.sa_mask);
        sigaction(SIGINT, &restore, &oldInt);
        sigaction(SIGTERM, &restore, &oldTerm);
        std::fprintf(stderr, "Password: ");
        std::fflush(stderr);
        termios quiet = g_savedTerminal;
        quiet.c_lflag &= tcflag_t(~ECHO);
        // Set before the terminal changes, not after. A signal between the two lines then restores
        // settings that are still in force, which does no harm; the other way round it could leave
        // the shell without echo.
        g_terminalQuiet = 1;
        // TCSAFLUSH also throws away input not yet read, so keys typed before the prompt do not
        // become part of the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
#endif
    int c;
    bool tooLong = false;
    // An overlong line is still read to its end, with the surplus dropped. Stopping early would
    // leave the rest of the password waiting as input for whatever reads the terminal next.
    while ((c = std::fgetc(stdin)) != EOF && c != '\n')
    {
        if (out.size < out.capacity())
            out.data()[out.size++] = static_cast<unsigned char>(c);
        else
            tooLong = true;
    }
    c = 0;
#ifdef Q_OS_UNIX
    if (tty)
    {
        // The reverse of the setup: echo comes back while the handlers are still in place, and the
        // old handlers return last. The newline stands in for the Enter key that was not echoed.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
        g_terminalQuiet = 0;
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGTERM, &oldTerm, nullptr);
        std::fprintf(stderr, "\n");
    }
#endif
    // A line piped in with a CR LF ending would otherwise carry the CR into the password:
    // "secret\r\n" arrives as 7 bytes and is cut to 6.
    if (out.size > 0 && out.data()[out.size - 1] == '\r')
        --out.size;
    // Reported only now, so this way out also leaves the terminal restored. The password is
    // refused, not cut short, because a shortened one would only look like a wrong password.
    if (tooLong)
    {
        std::fprintf(stderr, "the password is longer than %d bytes\n",
                     CPackSigner::kMaxPasswordBytes);
        return false;
    }
    return true;
}

// The secret key file, into locked memory: a plain file that only its
// owner may read, within bound. Read without Qt's buffers, which would
// keep copies nobody wipes.
bool read_secret_key_file(const QString& path, CLockedBytes& out)
{
    // isFile follows symbolic links and turns down folders, pipes and devices, so the read below
    // cannot wait on a pipe.
    const QFileInfo info(path);
    if (!info.isFile())
    {
        std::fprintf(stderr, "cannot read %s: it is not a plain file\n", qPrintable(path));
        return false;
    }
#ifdef Q_OS_UNIX
    // Either bit is enough to refuse: mode 0640 or 0604 fails, 0600 passes. Tested before the file
    // is opened, so none of the key is read in that case.
    if (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
    {
        std::fprintf(stderr,
                     "%s can be read by other users; a secret key must be its owner's alone "
                     "(chmod 600 %s)\n",
                     qPrintable(path), qPrintable(path));
        return false;
    }
#endif
    QFile file(path);
    // A null data() means the locked memory could not be had. It is tested first, so the file is
    // then not opened at all, and the message below picks its reason by the same test.
    if (!out.data() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
    {
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(path),
                     qPrintable(out.data() ? file.errorString() : QString("no locked memory")));
        return false;
    }
    out.size = 0;
    // A read may return less than was asked for, so each one continues after the bytes already
    // held, until the file ends or the buffer is full.
    while (out.size < out.capacity())
    {
        const qint64 n = file.read(reinterpret_cast<char*>(out.data()) + out.size,
                                   qint64(out.capacity() - out.size));
        if (n < 0)
        {
            std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(path),
                         qPrintable(file.errorString()));
            return false;
        }
        if (n == 0)
            break;
        out.size += std::size_t(n);
    }
    // A full buffer does not tell whether the file ended there, so one more byte is tried: a file
    // of exactly the capacity passes, one byte more is refused. The message names
    // kMaxSecretKeyFileBytes, so the caller must size the buffer by it, as load_signer does.
    char more = 0;
    if (out.size == out.capacity() && file.read(&more, 1) > 0)
    {
        std::fprintf(stderr, "%s is larger than %d bytes\n", qPrintable(path),
                     CPackSigner::kMaxSecretKeyFileBytes);
        return false;
    }
    return true;
}

// A key file named on the command line, read within bound.
bool read_bounded(const QString& path, qint64 limit, QByteArray& out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    // Asking for one byte over the limit is enough to tell a file that fits from one that does
    // not, without reading a huge file. With a limit of 100, at most 101 bytes are read, and 101
    // means refused.
    out = file.read(limit + 1);
    if (out.size() > limit)
    {
        std::fprintf(stderr, "%s is larger than %lld bytes\n", qPrintable(path), limit);
        return false;
    }
    return true;
}

// Shared by sign and publish. The password reader is handed over as a function, so the signer can
// call it when it needs a password.
bool load_signer(const QString& keyPath, CPackSigner& signer)
{
    // Gone, and wiped, once the key is in the signer.
    CLockedBytes keyFile(std::size_t(CPackSigner::kMaxSecretKeyFileBytes));
    if (!read_secret_key_file(keyPath, keyFile))
        return false;
    QString error;
    if (!signer.load_secret_key(keyFile, read_password, error))
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(keyPath), qPrintable(error));
        return false;
    }
    return true;
}

// A public key file named on the command line.
bool read_public_key(const QString& path, SMinisignPublicKey& key)
{
    QByteArray text;
    if (!read_bounded(path, qint64(MinisignFormat::kMaxPublicKeyFileBytes), text))
        return false;
    QString error;
    if (!CMinisign::parse_public_key(text.constData(), size_t(text.size()), key, error))
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(error));
        return false;
    }
    return true;
}

// Releases are signed with a key kept offline; the trusted comment carries
// the pack header's product and the version the release manager names.
int sign(const QStringList& args)
{
    QString keyPath, version;
    // Takes options in pairs after the pack's path, in either order; a repeated option finds its
    // value already set and ends in usage. The loop passes over a lone last argument, which the
    // count of 5 below catches: one path and two pairs.
    for (int i = 1; i + 1 < args.size(); i += 2)
    {
        if (args[i] == "--key" && keyPath.isEmpty())
            keyPath = args[i + 1];
        else if (args[i] == "--version" && version.isEmpty())
            version = args[i + 1];
        else
            return usage();
    }
    if (args.size() != 5 || keyPath.isEmpty() || version.isEmpty())
        return usage();
    // Opened before the key is loaded, so a faulty pack is reported without anyone having to type
    // a password.
    CPackFile pack;
    if (!open_pack(pack, args[0]))
        return 1;
    // The product is read from the pack, not from the command line, so the signature cannot name
    // another product than the header does. For product 10002 and version 1.2.3 this gives
    // "product=10002 version=1.2.3".
    const QByteArray comment =
        QString("product=%1 version=%2").arg(pack.get_file_product_ID()).arg(version).toLatin1();
    // Filled by the parser but not used further; the call is made for its verdict. A version with
    // a space is refused separately, because it would add another word to the comment.
    unsigned product = 0, word = 0;
    QString error;
    if (!CPackSignature::parse_trusted_comment(comment, product, word, error) ||
        version.contains(' '))
    {
        std::fprintf(stderr, "--version must be a.b.c, each 0 to 255: %s\n", qPrintable(version));
        return 2;
    }
    CPackSigner signer;
    if (!load_signer(keyPath, signer))
        return 1;
    const QByteArray signature = signer.sign(pack.bytes(), comment);
    // What was written must verify as the updater will check it.
    const SPackSignature check = CPackSignature::check(pack.bytes(), pack.get_file_product_ID(),
                                                       signature, {signer.public_key()});
    if (check.state != SPackSignature::SIG_GOOD)
    {
        std::fprintf(stderr, "the new signature does not verify: %s\n", qPrintable(check.error));
        return 1;
    }
    const QString out = args[0] + CPackSignature::kSuffix;
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves an earlier signature as it was. The size comparison also catches a short write.
    QSaveFile file(out);
    if (!file.open(QIODevice::WriteOnly) || file.write(signature) != signature.size() ||
        !file.commit())
    {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(out),
                     qPrintable(file.errorString()));
        return 1;
    }
    std::printf("%s: %s\n", qPrintable(out), qPrintable(check.describe()));
    return 0;
}

// The keys built into the program are the default. A key given with --key takes their place and is
// not added to them, so a pack signed by a built-in key does not pass against an unrelated one.
int verify(const QStringList& args)
{
    std::vector<SMinisignPublicKey> keys = CPackSignature::trusted_keys();
    if (args.size() == 3 && args[1] == "--key")
    {
        SMinisignPublicKey key;
        if (!read_public_key(args[2], key))
            return 1;
        keys = {key};
    }
    else if (args.size() != 1)
        return usage();
    CPackFile pack;
    if (!open_pack(pack, args[0]))
        return 1;
    const SPackSignature signature =
        CPackSignature::check_beside(pack.bytes(), pack.get_file_product_ID(), args[0], keys);
    std::printf("%s: %s\n", qPrintable(args[0]), qPrintable(signature.describe()));
    // Every state other than SIG_GOOD gives 1, so a script can rely on the exit code without
    // reading the text.
    return signature.state == SPackSignature::SIG_GOOD ? 0 : 1;
}

// Writes the tree an update server serves, or checks one.
int publish(const QStringList& args)
{
    if (args.size() >= 2 && args[0] == "--check")
    {
        std::vector<SMinisignPublicKey> keys = CPackSignature::trusted_keys();
        if (args.size() == 4 && args[2] == "--key")
        {
            SMinisignPublicKey key;
            if (!read_public_key(args[3], key))
                return 1;
            keys = {key};
        }
        else if (args.size() != 2)
            return usage();
        QStringList report;
        const bool sound = CReleaseTree::check(args[1], keys, report);
        // The report is printed whether the tree is sound or not, since it holds the reasons for a
        // failure.
        for (const QString& line : report)
            std::printf("%s\n", qPrintable(line));
        return sound ? 0 : 1;
    }
    // Four is the least that can work: two folders, --key and its value. The tests for "--" catch
    // options put first: in "--key SECRET.key IN OUT" the option would otherwise be taken for the
    // packs folder.
    if (args.size() < 4 || args[0].startsWith("--") || args[1].startsWith("--"))
        return usage();
    QString keyPath;
    QString appVersion = QString::fromLatin1(KESTROVA_VERSION);
    // appVersion starts with the tool's own version, so it is never empty and cannot show whether
    // the option was already given, as keyPath can. This flag does, and a second --app-version
    // ends in usage.
    bool versionGiven = false;
    for (int i = 2; i < args.size(); i += 2)
    {
        if (i + 1 >= args.size())
            return usage();
        if (args[i] == "--key" && keyPath.isEmpty())
            keyPath = args[i + 1];
        else if (args[i] == "--app-version" && !versionGiven)
            appVersion = args[i + 1], versionGiven = true;
        else
            return usage();
    }
    // The count alone does not prove there is a key: "IN OUT --app-version 1.2.3" has four
    // arguments too.
    if (keyPath.isEmpty())
        return usage();
    CPackSigner signer;
    if (!load_signer(keyPath, signer))
        return 1;
    QStringList report;
    QString error;
    // On failure only the error is printed; the lines gathered in the report so far are not shown.
    if (!CReleaseTree::publish(args[0], args[1], appVersion, signer, report, error))
    {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    for (const QString& line : report)
        std::printf("%s\n", qPrintable(line));
    std::printf("published to %s, signed by key %s\n", qPrintable(args[1]),
                qPrintable(signer.public_key().id_text()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    CConsolePrompt prompt;
    // Set before any command runs, so messages from the pack readers reach the console. Only the
    // address is handed over, so prompt has to outlive the commands.
    CPrompt::set_instance(&prompt);

    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    // Taken off the list, so in each command args[0] is its own first argument.
    const QString command = args.takeFirst();
    int result = 2;
    // A command with the wrong number of arguments matches no branch here and ends in usage at the
    // bottom, with exit code 2. build and publish are passed any count and check it themselves.
    if (command == "--version" && args.isEmpty())
    {
        std::printf("kestrova-packtool %s\n", KESTROVA_VERSION);
        result = 0;
    }
    else if (command == "build")
        result = build(args);
    else if (command == "list" && args.size() == 1)
        result = list(args[0]);
    else if (command == "check" && args.size() == 1)
        result = check(args[0]);
    else if (command == "sign" && !args.isEmpty())
        result = sign(args);
    else if (command == "verify" && !args.isEmpty())
        result = verify(args);
    else if (command == "publish")
        result = publish(args);
    else
        result = usage();
    CPrompt::set_instance(nullptr);
    return result;
}
