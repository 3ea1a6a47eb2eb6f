/*
 * Turns a folder of firmware packs and installers into a signed download tree, and checks such a
 * tree. publish() reads and checks the packs before it writes anything, sorts them by version for
 * each product, writes each with its signature, then the firmware list, the version text and any
 * installers. It finishes by running check() on its own output with the signer's public key.
 * check() starts from the list on disk and reads everything back through the classes Kestrova
 * uses, so both directions share the same path helpers and naming rules.
 */
#include "tools/packtool/CReleaseTree.h"

#include "device/ModelInfo.h"
#include "firmware/CAppUpdateCheck.h"
#include "firmware/CPackCheck.h"
#include "firmware/CPackFile.h"
#include "firmware/CPackSignature.h"
#include "firmware/CWebFirmwareList.h"
#include "tools/packtool/CPackSigner.h"
#include "util/SafeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include <algorithm>
#include <list>
#include <map>
#include <string>

namespace
{
// A list names packs, not whole archives: far below this.
constexpr qint64 kMaxListBytes = 4 << 20;
// Both are optional, but the names are fixed: publish() copies those it finds, and check() looks
// for the same ones.
const char* const kInstallers[] = {"Kestrova.exe", "Kestrova.zip"};

// Names become parts of web addresses and of the list: nothing that needs
// escaping, nothing that climbs out of its folder.
bool plain_name(const QString& name)
{
    // The first character may not be a dot, and a slash is not allowed anywhere: "fw_V1.2.3"
    // passes, while ".fw", "a/b" and an empty name do not.
    static const QRegularExpression rule("^[A-Za-z0-9_+-][A-Za-z0-9._+-]*$");
    return rule.match(name).hasMatch() && name != "." && name != "..";
}

bool write_file(const QString& path, const QByteArray& bytes, QString& error)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
    {
        error = QString("cannot make the folder %1").arg(QFileInfo(path).path());
        return false;
    }
    // QSaveFile writes to a temporary file and renames it on commit(), so an error on the way
    // leaves no half-written file under the final name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    {
        error = QString("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// A signed file and its signature, written side by side.
bool write_signed(const QString& path, const QByteArray& bytes, const QByteArray& signature,
                  QString& error)
{
    // The signature is written only after its file has succeeded. If the signature then fails, the
    // file stays behind alone and the caller gets false.
    return write_file(path, bytes, error) &&
           write_file(path + CPackSignature::kSuffix, signature, error);
}

struct SPack
{
    QString name; // without ".dat"
    QByteArray bytes;
    unsigned product = 0;
    QString version; // a.b.c
    // The version as one number, filled in by parse_trusted_comment(); sorting uses it because
    // text would put 1.10.0 before 1.9.0.
    unsigned word = 0;
};

// Fills pack from one file, or returns false with an error that starts with the file's name. The
// name is checked first, then the content, and the version is taken from the name.
bool read_pack(const QFileInfo& info, SPack& pack, QString& error)
{
    const QString file = info.fileName();
    // completeBaseName() removes only the last suffix: "fw_V1.2.3.dat" becomes "fw_V1.2.3", where
    // baseName() would leave "fw_V1".
    pack.name = info.completeBaseName();
    if (!plain_name(pack.name))
    {
        error = QString("%1: the name may hold only letters, digits and . _ + - (it becomes part "
                        "of a web address)")
                    .arg(file);
        return false;
    }
    static const QRegularExpression versionRule("[Vv](\\d{1,3}\\.\\d{1,3}\\.\\d{1,3})(?!\\d)");
    const QRegularExpressionMatch match = versionRule.match(pack.name);
    if (!match.hasMatch())
    {
        error = QString("%1: the name carries no version (as in fw_V1.2.3.dat); the version "
                        "signed is taken from it")
                    .arg(file);
        return false;
    }
    pack.version = match.captured(1);
    if (!CPackFile::read_file(info.filePath(), pack.bytes, error))
    {
        error = file + ": " + error;
        return false;
    }
    CPackFile reader;
    if (!reader.open_bytes(pack.bytes))
    {
        error = file + ": " + reader.m_strError;
        return false;
    }
    pack.product = reader.get_file_product_ID();
    // A faulty pack is not published: every pedal would refuse it, or worse.
    std::vector<CPackCheck::SBlock> sound;
    for (unsigned i = 0; i < reader.data_number(); ++i)
    {
        CPackCheck::SBlock block = CPackCheck::check_block(reader, i);
        if (block.result != CPackCheck::CHECK_OK)
        {
            error = QString("%1: block %2 is faulty (kestrova-packtool check %1 says why)")
                        .arg(file)
                        .arg(i + 1);
            return false;
        }
        // Kept because the overlap check below needs all blocks of the pack together.
        sound.push_back(std::move(block));
    }
    if (CPackCheck::check_overlaps(sound).result != CPackCheck::CHECK_OK)
    {
        error = QString("%1: its blocks overlap in flash (kestrova-packtool check %1 says why)")
                    .arg(file);
        return false;
    }
    unsigned product = 0;
    // The same text that publish() later signs, so the two formats must stay alike. Parsing it
    // here with the updater's own parser refuses a version the updater could not read, and yields
    // pack.word for the sorting. The parsed product is not needed, as it was just put in.
    const QByteArray comment =
        QString("product=%1 version=%2").arg(pack.product).arg(pack.version).toLatin1();
    if (!CPackSignature::parse_trusted_comment(comment, product, pack.word, error))
    {
        error = file + ": " + error;
        return false;
    }
    return true;
}

// Writes one dir element per product, in ascending order of id as the map keeps them, with the
// packs in the order of their vector. The names go in without ".dat"; download_path() turns an
// entry into the path of the file.
QByteArray firmware_list(const std::map<unsigned, std::vector<SPack>>& packs)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement("root");
    for (const auto& model : packs)
    {
        writer.writeStartElement("dir");
        writer.writeAttribute("name", CWebFirmwareList::model_key(model.first));
        for (const SPack& pack : model.second)
            writer.writeTextElement("file", pack.name);
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

QString firmware_path(const QString& root, const QString& entry)
{
    // The first character, the leading slash, is dropped: QDir::filePath() returns an absolute
    // path unchanged and would ignore root.
    return QDir(root).filePath(QString(CWebFirmwareList::download_path(entry)).mid(1));
}

QString app_path(const QString& root, const QString& name)
{
    return QDir(root).filePath(QString(CReleaseTree::kAppFolder) + "/" + name);
}

// A file of the tree and its signature, each through the plain-file reader.
bool read_signed(const QString& path, qint64 limit, QByteArray& bytes, QByteArray& signature,
                 QString& fault)
{
    SafeFile::EReadFault read = SafeFile::read_regular_file(path, limit, bytes);
    if (read != SafeFile::READ_OK)
    {
        fault = SafeFile::fault_text(read);
        return false;
    }
    // A missing signature gets its own message, since it means the file was never signed, while
    // other read faults concern a signature that is there.
    read = SafeFile::read_regular_file(path + CPackSignature::kSuffix,
                                       qint64(MinisignFormat::kMaxSignatureFileBytes), signature);
    if (read == SafeFile::READ_MISSING)
    {
        fault = "not signed (no .minisig beside it)";
        return false;
    }
    if (read != SafeFile::READ_OK)
    {
        fault = "its signature " + SafeFile::fault_text(read);
        return false;
    }
    return true;
}

// Whether a listed entry reads as a path inside the firmware folder.
bool plain_entry(const QString& entry)
{
    // split() keeps empty parts and plain_name() refuses them, so a leading slash, a double slash
    // and an empty entry fail along with "..".
    const QStringList parts = entry.split('/');
    return std::all_of(parts.begin(), parts.end(), plain_name);
}
} // namespace

bool CReleaseTree::publish(const QString& packs_dir, const QString& out_dir,
                           const QString& app_version, const CPackSigner& signer,
                           QStringList& report, QString& error)
{
    const QDir in(packs_dir);
    if (!in.exists())
    {
        error = QString("%1 is not a folder").arg(packs_dir);
        return false;
    }
    // Files left from another release would be served beside this one.
    const QDir out(out_dir);
    // Hidden and System are included so that dot files and broken links also count as content; a
    // plain listing would call such a folder empty.
    if (out.exists() &&
        !out.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
             .isEmpty())
    {
        error = QString("%1 is not empty; a release is published into a new or empty folder")
                    .arg(out_dir);
        return false;
    }
    QString product, version, file;
    // Builds a signed comment from the version and parses it again, so a version the readers would
    // refuse stops the release before anything is written. Spaces are refused separately, because
    // the comment separates its fields with them.
    if (!CAppUpdateCheck::parse_comment(CAppUpdateCheck::comment_for(app_version, "x"), product,
                                        version, file, error) ||
        app_version.contains(' '))
    {
        error = QString("--app-version must be a decimal number such as 1.8: %1").arg(app_version);
        return false;
    }

    // Grouped by the product id from the pack's header, not from its file name. All packs are read
    // and checked in this loop before the first write, so one faulty pack leaves the output folder
    // untouched.
    std::map<unsigned, std::vector<SPack>> packs;
    // Sorted by name, which the stable sort below preserves between packs of equal version.
    const QFileInfoList files =
        in.entryInfoList({"*.dat"}, QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    for (const QFileInfo& info : files)
    {
        SPack pack;
        if (!read_pack(info, pack, error))
            return false;
        // Name filters ignore case by default, so "a.dat" and "a.DAT" are both found where the
        // file system tells them apart, and both would be published as "a". The same name under
        // two products is fine, as the product is part of the path.
        for (const SPack& other : packs[pack.product])
            if (other.name == pack.name)
            {
                error = QString("%1.dat is there twice").arg(pack.name);
                return false;
            }
        packs[pack.product].push_back(std::move(pack));
    }
    if (packs.empty())
    {
        error = QString("%1 holds no pack (*.dat)").arg(packs_dir);
        return false;
    }
    // Kestrova selects the first entry of its pedal: the newest comes first.
    for (auto& model : packs)
        std::stable_sort(model.second.begin(), model.second.end(),
                         [](const SPack& a, const SPack& b) { return a.word > b.word; });

    for (const auto& model : packs)
        for (const SPack& pack : model.second)
        {
            // This form, model key, slash and name, is also what the list yields for the entry, so
            // check() finds the file under the same path.
            const QString entry = CWebFirmwareList::model_key(model.first) + "/" + pack.name;
            const QByteArray comment =
                QString("product=%1 version=%2").arg(pack.product).arg(pack.version).toLatin1();
            if (!write_signed(firmware_path(out_dir, entry), pack.bytes,
                              signer.sign(pack.bytes, comment), error))
                return false;
            report << QString("%1: product %2, version %3")
                          .arg(entry)
                          .arg(pack.product)
                          .arg(pack.version);
        }
    // The list is written without a signature. What vouches for an entry is the signature of the
    // pack it points to, which is why check() verifies each one.
    if (!write_file(QDir(out_dir).filePath(QString(CWebFirmwareList::kListPath).mid(1)),
                    firmware_list(packs), error))
        return false;

    // The version is stated twice, in the text and in the signed comment, and check() demands that
    // both agree.
    const QByteArray text = QString("version=%1\n").arg(app_version).toLatin1();
    if (!write_signed(app_path(out_dir, CAppUpdateCheck::kVersionFile), text,
                      signer.sign(text, CAppUpdateCheck::comment_for(
                                            app_version, CAppUpdateCheck::kVersionFile)),
                      error))
        return false;
    report
        << QString("%1/%2: version %3").arg(kAppFolder, CAppUpdateCheck::kVersionFile, app_version);
    for (const char* name : kInstallers)
    {
        const QString path = in.filePath(name);
        // A release without this installer is valid, so a missing one is passed over; one that is
        // there but cannot be read ends the release.
        if (!QFileInfo::exists(path))
            continue;
        QByteArray bytes;
        const SafeFile::EReadFault read =
            SafeFile::read_regular_file(path, CAppUpdateCheck::kMaxInstallerBytes, bytes);
        if (read != SafeFile::READ_OK)
        {
            error = QString("%1 %2").arg(path, SafeFile::fault_text(read));
            return false;
        }
        if (!write_signed(app_path(out_dir, name), bytes,
                          signer.sign(bytes, CAppUpdateCheck::comment_for(app_version, name)),
                          error))
            return false;
        report << QString("%1/%2: version %3").arg(kAppFolder, name, app_version);
    }
    // What was written must pass the check Kestrova's readers make.
    QStringList checked;
    // Reads the files back from disk, so a wrong path or a list that does not match the files
    // shows up here. On failure the written tree stays in place, with the faults in the error
    // text.
    if (!check(out_dir, {signer.public_key()}, checked))
    {
        error = "the tree written does not pass its check:\n" + checked.join('\n');
        return false;
    }
    return true;
}

// Goes through the whole tree and reports each fault it meets instead of stopping at the first, so
// one run shows everything there is to repair. The last line of the report is the verdict, and the
// result is true only with no faults.
bool CReleaseTree::check(const QString& out_dir, const std::vector<SMinisignPublicKey>& keys,
                         QStringList& report)
{
    int faults = 0;
    // Adds the line and counts it in one step, so the report and the return value cannot disagree.
    const auto fault = [&](const QString& line)
    {
        report << line;
        ++faults;
    };

    const QString listPath = QDir(out_dir).filePath(QString(CWebFirmwareList::kListPath).mid(1));
    const QString listName = QString(CWebFirmwareList::kListPath).mid(1);
    QByteArray xml;
    const SafeFile::EReadFault listRead = SafeFile::read_regular_file(listPath, kMaxListBytes, xml);
    CWebFirmwareList list;
    // Stays empty when the list cannot be read or parsed. The loop over the entries then does
    // nothing, and the application files are still checked.
    std::list<std::string> entries;
    if (listRead != SafeFile::READ_OK)
        fault(QString("%1: %2").arg(listName, SafeFile::fault_text(listRead)));
    else if (!list.parse(xml.constData(), size_t(xml.size())))
        fault(QString("%1: not a firmware list (no XML with a root element)").arg(listName));
    else
    {
        list.find_files("", entries);
        if (entries.empty())
            fault(QString("%1: lists no firmware").arg(listName));
    }

    int modelCount = 0;
    const SModelInfo* models = model_table(&modelCount);
    for (const std::string& raw : entries)
    {
        const QString entry = QString::fromStdString(raw);
        const QString name = QString(CWebFirmwareList::download_path(entry)).mid(1);
        // Has to come before the file is opened: the entry is text from the list, and a part such
        // as ".." would lead out of the firmware folder.
        if (!plain_entry(entry))
        {
            fault(QString("%1: not a plain path inside the firmware folder").arg(entry));
            continue;
        }
        QByteArray bytes, signature;
        QString why;
        if (!read_signed(firmware_path(out_dir, entry), qint64(PackFormat::kMaxPackLength), bytes,
                         signature, why))
        {
            fault(QString("%1: %2").arg(name, why));
            continue;
        }
        CPackFile pack;
        if (!pack.open_bytes(bytes))
        {
            fault(QString("%1: %2").arg(name, pack.m_strError));
            continue;
        }
        // The product id of the pack's own header is passed in, so the signature is checked
        // against what the pack says it is for as well as against its bytes.
        const SPackSignature sig =
            CPackSignature::check(pack.bytes(), pack.get_file_product_ID(), signature, keys);
        if (sig.state != SPackSignature::SIG_GOOD)
        {
            fault(QString("%1: %2").arg(name, sig.describe()));
            continue;
        }
        // Kestrova lists an entry for every model whose id it contains.
        QStringList others;
        // The test is for containment, not equality, so an entry that mentions a second model's
        // key anywhere would also be offered to that pedal. Each such model is collected for the
        // message.
        for (int i = 0; i < modelCount; ++i)
            if (models[i].id != MODEL_ID_UNKNOWN && models[i].id != sig.product &&
                entry.contains(CWebFirmwareList::model_key(models[i].id)))
                others << QString::number(models[i].id);
        // Two cases are faults: the entry lacks the key of the product it was signed for, so its
        // pedal would not find it, or it holds the key of another.
        if (!entry.contains(CWebFirmwareList::model_key(sig.product)) || !others.isEmpty())
        {
            fault(QString("%1: listed for %2 but signed for product %3")
                      .arg(name, others.isEmpty() ? QString("no pedal of that product")
                                                  : "product " + others.join(", "))
                      .arg(sig.product));
            continue;
        }
        report << QString("%1: %2").arg(name, sig.describe());
    }

    const QString textName = QString("%1/%2").arg(kAppFolder, CAppUpdateCheck::kVersionFile);
    QByteArray text, textSignature;
    QString why, appVersion;
    if (!read_signed(app_path(out_dir, CAppUpdateCheck::kVersionFile),
                     CAppUpdateCheck::kMaxVersionText, text, textSignature, why))
        fault(QString("%1: %2").arg(textName, why));
    else
    {
        double remote = 0;
        // appVersion is taken from the signed comment. The text is then compared with it as a
        // number, so 1.8 and 1.80 count as the same version here.
        if (!CAppUpdateCheck::check_signed(text, textSignature, CAppUpdateCheck::kVersionFile, keys,
                                           appVersion, why))
            fault(QString("%1: bad: %2").arg(textName, why));
        else if (!CAppUpdateCheck::remote_version(text, remote) || remote != appVersion.toDouble())
        {
            fault(QString("%1: the text does not say version=%2 as signed")
                      .arg(textName, appVersion));
            // Cleared so that the installers below are not measured against a version that is
            // itself in doubt; the one fault is then not repeated for each of them.
            appVersion.clear();
        }
        else
            report << QString("%1: signed, version %2").arg(textName, appVersion);
    }
    for (const char* name : kInstallers)
    {
        const QString path = app_path(out_dir, name);
        const QString shown = QString("%1/%2").arg(kAppFolder, name);
        // exists() follows links and is false for a broken one. The second test sends such a link
        // on to read_signed() instead of treating it as an installer that was left out.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            continue;
        // The installer must be readable, signed under its own name, and of the version the text
        // offers. That last comparison is of strings and is skipped when no version could be
        // established above.
        QByteArray bytes, signature;
        QString version;
        if (!read_signed(path, CAppUpdateCheck::kMaxInstallerBytes, bytes, signature, why))
            fault(QString("%1: %2").arg(shown, why));
        else if (!CAppUpdateCheck::check_signed(bytes, signature, name, keys, version, why))
            fault(QString("%1: bad: %2").arg(shown, why));
        else if (!appVersion.isEmpty() && version != appVersion)
            fault(QString("%1: signed for version %2, but the version text offers %3")
                      .arg(shown, version, appVersion));
        else
            report << QString("%1: signed, version %2").arg(shown, version);
    }
    report << (faults ? "tree is faulty" : "tree is sound");
    return faults == 0;
}
