// The update server's firmware list: an XML "root" holding nested "dir"
// elements (attribute "name") with "file" elements naming pack files
// without ".dat". An entry is the dir names joined by "/" plus the file text.
//
// A fresh object per fetched list; any single thread. Failure: parse returns
// false for text that is not XML or has no "root"; a "dir" without a name
// (with everything inside it) and a "file" without text are skipped.
#pragma once

#include <QString>

#include <tinyxml2.h>

#include <list>
#include <string>
#include <vector>

class CWebFirmwareList
{
public:
    struct SEntry
    {
        QString label; // the part after the last "/", shown in the combo box
        QString path;  // download path below the server's base address
    };

    bool parse(const char* data, size_t size);

    // Entries containing key, in document order (a dir's own files before
    // those of its nested dirs).
    void find_files(const char* key, std::list<std::string>& out) const;

    // The entries of one pedal model: those containing its id as "%05d".
    std::vector<SEntry> entries_for_model(unsigned model_id) const;

    static QString model_key(unsigned model_id);
    static QString download_path(const QString& entry);
    static QString label(const QString& entry);

    static constexpr const char* kListPath = "/quendo_update/Firmware/path.xml";
    static constexpr const char* kFirmwareFolder = "/quendo_update/Firmware/";

private:
    void collect(const tinyxml2::XMLElement* dir, const std::string& prefix, int depth,
                 std::vector<std::string>& all) const;

    tinyxml2::XMLDocument m_doc;
    bool m_boParsed = false;
};
