// Replays a fuzz harness as an ordinary test: its seeds, then every file of
// the folders (or the files) named on the command line, each fed once to
// LLVMFuzzerTestOneInput. A crash or a failed check ends the test; the name
// of the input being replayed is printed first, so the log shows which.
//
//   fuzz_<name>_replay CORPUS...           replay
//   fuzz_<name>_replay --write-seeds DIR   write the seeds as files into DIR
#include "FuzzHarness.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

namespace fs = std::filesystem;

namespace
{
void replay(const std::string& label, const std::string& bytes)
{
    std::cerr << "replay " << label << " (" << bytes.size() << " bytes)\n";
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool read_file(const fs::path& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-seeds") == 0)
    {
        fs::create_directories(argv[2]);
        for (const SFuzzSeed& seed : fuzz_seeds())
        {
            std::ofstream out(fs::path(argv[2]) / seed.name, std::ios::binary | std::ios::trunc);
            out.write(seed.bytes.data(), static_cast<std::streamsize>(seed.bytes.size()));
            if (!out)
            {
                std::cerr << "cannot write " << seed.name << "\n";
                return 1;
            }
        }
        return 0;
    }

    size_t count = 0;
    for (const SFuzzSeed& seed : fuzz_seeds())
    {
        replay("seed " + seed.name, seed.bytes);
        ++count;
    }
    for (int i = 1; i < argc; ++i)
    {
        std::vector<fs::path> files;
        std::error_code error;
        if (fs::is_directory(argv[i], error))
        {
            for (const fs::directory_entry& entry : fs::directory_iterator(argv[i], error))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            if (files.empty())
            {
                std::cerr << "no inputs in " << argv[i] << "\n";
                return 1;
            }
        }
        else
            files.push_back(argv[i]);
        for (const fs::path& file : files)
        {
            std::string bytes;
            if (!read_file(file, bytes))
            {
                std::cerr << "cannot read " << file << "\n";
                return 1;
            }
            replay(file.filename().string(), bytes);
            ++count;
        }
    }
    std::cout << count << " inputs replayed\n";
    return 0;
}
