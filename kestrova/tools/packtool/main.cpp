// packtool: makes, lists and checks firmware pack files.
//
//   packtool build out.dat --product 10002 --block layout.ini image.bin [--block ...]
//   packtool list pack.dat
//   packtool check pack.dat
//
// Exit code 0 on success, 1 when the pack is faulty or cannot be made,
// 2 on a usage error.
#include "firmware/CPackCheck.h"
#include "firmware/CPackFile.h"
#include "tools/packtool/CPackBuilder.h"
#include "util/CPrompt.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <vector>

namespace
{

// Messages the readers would show in a box go to stderr instead.
class CConsolePrompt : public CPrompt
{
public:
    void message(const QString&, const QString& text, QObject*, EIcon) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    bool question(const QString&, const QString& text, QObject*, EIcon, bool) override
    {
        std::fprintf(stderr, "%s (answered No)\n", qPrintable(text));
        return false;
    }
    QString open_file_name(QObject*, const QString&, const QString&, const QString&) override
    {
        return QString();
    }
    QString save_file_name(QObject*, const QString&, const QString&, const QString&) override
    {
        return QString();
    }
};

int usage()
{
    std::fprintf(stderr, "usage:\n"
                         "  packtool build OUT.dat --product ID --block LAYOUT.ini IMAGE.bin "
                         "[--block LAYOUT.ini IMAGE.bin ...]\n"
                         "  packtool list PACK.dat\n"
                         "  packtool check PACK.dat\n");
    return 2;
}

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

int build(const QStringList& args)
{
    if (args.size() < 1)
        return usage();
    const QString out = args[0];
    CPackBuilder builder;
    QString product;
    int blocks = 0;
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
            builder.add_block(layout, image, QFileInfo(args[i + 2]).fileName().toUtf8());
            ++blocks;
            i += 2;
        }
        else
            return usage();
    }
    if (product.isEmpty())
        return usage();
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

bool open_pack(CPackFile& pack, const QString& path)
{
    if (pack.open(path))
        return true;
    std::printf("%s: %s\n", qPrintable(path), qPrintable(pack.m_strError));
    return false;
}

int list(const QString& path)
{
    CPackFile pack;
    if (!open_pack(pack, path))
        return 1;
    std::printf("product %u, %u block(s)\n", pack.get_file_product_ID(), pack.data_number());
    for (unsigned i = 0; i < pack.data_number(); ++i)
    {
        const SDataHead* head = pack.data_head(i);
        std::printf("block %u: layout %u bytes at %u, image %u bytes at %u, unpacked %u\n", i + 1,
                    head->config_length(), head->config_offset(), head->stored_length(),
                    head->image_offset(), head->unpacked_length());
        unsigned size = 0;
        if (const unsigned char* text = pack.get_file_config(i, size))
        {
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
            const SFlashSector& first = block.layout.m_vecSector.front();
            std::printf("block %u: ok, type %u at 0x%08X, %u of %u bytes, %u sector(s)\n", i + 1,
                        first.type, first.start_address, block.image_size,
                        block.layout.m_nTotalSize, block.erase_count());
            sound.push_back(std::move(block));
            continue;
        }
        ++faults;
        QString why = block.error;
        if (why.isEmpty() && block.result == CPackCheck::CHECK_RESTORE)
            why = pack.m_strError;
        if (why.isEmpty())
            why = "cannot be read";
        std::printf("block %u: %s\n", i + 1, qPrintable(why));
    }
    // The blocks are checked pairwise as the update would erase and write them.
    const CPackCheck::SBlock overlap = CPackCheck::check_overlaps(sound);
    if (overlap.result != CPackCheck::CHECK_OK)
    {
        ++faults;
        std::printf("%s\n", qPrintable(overlap.error));
    }
    std::printf("%s\n", faults ? "pack is faulty" : "pack is sound");
    return faults ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    CConsolePrompt prompt;
    CPrompt::set_instance(&prompt);

    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    int result = 2;
    if (command == "build")
        result = build(args);
    else if (command == "list" && args.size() == 1)
        result = list(args[0]);
    else if (command == "check" && args.size() == 1)
        result = check(args[0]);
    else
        result = usage();
    CPrompt::set_instance(nullptr);
    return result;
}
