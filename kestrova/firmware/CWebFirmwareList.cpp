/*
 * Turns the server's XML list into labelled download paths for one pedal model. parse must succeed
 * first; entries_for_model then builds the key, find_files flattens the tree through collect and
 * filters it, and only the matches are decoded from GB18030.
 */
#include "firmware/CWebFirmwareList.h"

#include "util/TUVO.h"

#include <QDebug>

namespace
{
// Deeper nesting than any real list; keeps a hostile document off the stack.
constexpr int kMaxDirDepth = 32;
} // namespace

bool CWebFirmwareList::parse(const char* data, size_t size)
{
    // m_boParsed also vouches that "root" exists, which find_files relies on when it uses the
    // element without a null check.
    m_boParsed = data && size > 0 && m_doc.Parse(data, size) == tinyxml2::XML_SUCCESS &&
                 m_doc.FirstChildElement("root") != nullptr;
    return m_boParsed;
}

// With depth starting at 1, 32 nested levels are read and a deeper dir is skipped with its
// contents. Dir "A" holding dir "B" with file "x" yields "A/B/x".
void CWebFirmwareList::collect(const tinyxml2::XMLElement* dir, const std::string& prefix,
                               int depth, std::vector<std::string>& all) const
{
    const char* name = dir->Attribute("name");
    if (!name || depth > kMaxDirDepth)
        return;
    const std::string path = prefix + name + "/";
    for (const tinyxml2::XMLElement* file = dir->FirstChildElement("file"); file;
         file = file->NextSiblingElement("file"))
    {
        const char* text = file->GetText();
        if (!text || !*text)
            continue;
        all.push_back(path + text);
        qDebug() << "web firmware:" << all.back().c_str();
    }
    for (const tinyxml2::XMLElement* sub = dir->FirstChildElement("dir"); sub;
         sub = sub->NextSiblingElement("dir"))
        collect(sub, path, depth + 1, all);
}

void CWebFirmwareList::find_files(const char* key, std::list<std::string>& out) const
{
    out.clear();
    if (!m_boParsed || !key)
        return;
    const tinyxml2::XMLElement* root = m_doc.FirstChildElement("root");
    std::vector<std::string> all;
    for (const tinyxml2::XMLElement* dir = root->FirstChildElement("dir"); dir;
         dir = dir->NextSiblingElement("dir"))
        collect(dir, std::string(), 1, all);
    // The key may match anywhere in the entry, dir names included, and an empty key matches every
    // entry.
    for (const std::string& entry : all)
        if (entry.find(key) != std::string::npos)
            out.push_back(entry);
}

std::vector<CWebFirmwareList::SEntry> CWebFirmwareList::entries_for_model(unsigned model_id) const
{
    std::list<std::string> found;
    // The temporary byte array lives until this call ends, so the pointer stays valid throughout
    // the search.
    find_files(model_key(model_id).toLatin1().constData(), found);
    std::vector<SEntry> entries;
    for (const std::string& raw : found)
    {
        const QString entry = TUVO::from_gb18030(QByteArray::fromStdString(raw));
        entries.push_back(SEntry{label(entry), download_path(entry)});
    }
    return entries;
}

QString CWebFirmwareList::model_key(unsigned model_id)
{
    // Signed on purpose: the unknown-device id 0xFFFFFFFF becomes "-0001",
    // which no ordinary entry contains.
    return QString::asprintf("%05d", int(model_id));
}

QString CWebFirmwareList::download_path(const QString& entry)
{
    return QString(kFirmwareFolder) + entry + ".dat";
}

QString CWebFirmwareList::label(const QString& entry)
{
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole entry.
    return entry.mid(entry.lastIndexOf('/') + 1);
}
