// The update server's firmware list: any body as it arrives from the network.
#include "FuzzHarness.h"

#include "firmware/CWebFirmwareList.h"

// Besides a nested list, the seeds hold a dir without a name, an empty file element, name bytes
// that are not valid UTF-8, and a different root element.
std::vector<SFuzzSeed> fuzz_seeds()
{
    return {
        {"nested.xml", "<root><dir name=\"10002\"><file>fw_V2.0.1</file>"
                       "<dir name=\"beta\"><file>fw_V2.1.0</file></dir></dir>"
                       "<dir name=\"misc\"><file>tool-10001_V1.0.0</file></dir></root>"},
        {"skipped.xml", "<root><dir><file>10002_lost</file></dir><dir name=\"10002\">"
                        "<file/><file>ok</file></dir></root>"},
        {"gb18030.xml", "<root><dir name=\"10002\"><file>fw_\xB2\xE2\xCA\xD4</file></dir></root>"},
        {"no_root.xml", "<list><dir name=\"10002\"/></list>"},
        {"not_xml.txt", "404 Not Found"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CWebFirmwareList list;
    if (!list.parse(reinterpret_cast<const char*>(data), size))
        return 0;
    // Two model numbers that occur in the seeds, and the largest unsigned value as an extreme.
    for (unsigned model : {10002u, 10001u, 0xFFFFFFFFu})
    {
        for (const CWebFirmwareList::SEntry& entry : list.entries_for_model(model))
        {
            // Whatever names the list carried, each path must keep the fixed folder in front and
            // the .dat ending, and a label must hold no slash.
            FUZZ_CHECK(entry.path.startsWith(QLatin1String("/quendo_update/Firmware/")));
            FUZZ_CHECK(entry.path.endsWith(QLatin1String(".dat")));
            FUZZ_CHECK(!entry.label.contains(QLatin1Char('/')));
        }
    }
    // This second way through the parsed list runs even when no model had entries; what it
    // collects is dropped.
    std::list<std::string> all;
    list.find_files("", all);
    return 0;
}
