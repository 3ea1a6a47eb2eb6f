// kestrova-cli's command line as a user or a script types it. The input is
// the argument list, each argument ended by a zero byte (UTF-8), parsed
// without running anything. A parse that says "run" must name a known
// command with exactly its arguments; any other answer is help, the
// version or a usage error with its text.
#include "FuzzHarness.h"

#include "cli/CliArguments.h"

#include <QFileInfo>
#include <QSet>

namespace
{
// Ends an argument with a zero byte, the form LLVMFuzzerTestOneInput splits again. An empty
// argument survives this way: "--pedal", "", "list" puts two zeros next to each other.
std::string args(std::initializer_list<const char*> list)
{
    std::string in;
    for (const char* a : list)
    {
        in += a;
        in += '\0';
    }
    return in;
}
} // namespace

// The seeds mix lines that run with lines that must be refused. virtual_twice spells one file in
// two ways, and restore_slots_twice names slot 3 again after the range 2-4 has covered it.
std::vector<SFuzzSeed> fuzz_seeds()
{
    return {
        {"list", args({"list"})},
        {"import_json_yes", args({"--json", "--yes", "import", "take.wav", "3"})},
        {"virtual_model", args({"--virtual-pedal", "a.flash", "--model", "orbit duo", "info"})},
        {"virtual_twice", args({"--virtual-pedal", "a", "--virtual-pedal", "./a", "list"})},
        {"model_alone", args({"--model", "10002", "list"})},
        {"pedal_empty", args({"--pedal", "", "list"})},
        {"check_key", args({"check", "pack.bin", "--key", "k.pub"})},
        {"check_key_last", args({"check", "pack.bin", "--key"})},
        {"update_unsigned", args({"update", "--allow-unsigned", "pack.bin"})},
        {"help_export", args({"help", "export"})},
        {"command_help", args({"restore", "--help"})},
        {"version", args({"--version", "--bogus"})},
        {"unknown", args({"-x", "frobnicate"})},
        {"too_many", args({"delete", "1", "2"})},
        {"restore_slots", args({"restore", "--slots", "3,5-7", "bk"})},
        {"restore_slots_twice", args({"restore", "bk", "--slots", "2-4,3"})},
        {"update_backup", args({"update", "--backup", "bk", "--allow-unsigned", "pack.bin"})},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QStringList list;
    size_t start = 0;
    // Runs one step past the data, so a last argument without a closing zero is still taken. i ==
    // size is tested first, which keeps data[size] from being read.
    for (size_t i = 0; i <= size; ++i)
    {
        if (i == size || data[i] == 0)
        {
            // Keeps an empty argument that a zero ends, but not the empty tail behind the last
            // zero: "list" with its zero gives one argument, a lone zero gives one empty argument,
            // and empty input gives none.
            if (i > start || i < size)
                list << QString::fromUtf8(reinterpret_cast<const char*>(data + start),
                                          int(i - start));
            start = i + 1;
        }
    }

    const SCliArguments parsed = parse_cli_arguments(list);
    switch (parsed.action)
    {
    case CLI_ACTION_RUN:
    {
        FUZZ_CHECK(parsed.command != nullptr && parsed.error.isEmpty());
        // Compares pointers, so command must be the entry that find_command itself returns and not
        // a copy of it.
        FUZZ_CHECK(find_command(QString::fromLatin1(parsed.command->name)) == parsed.command);
        // main reads rest[0] and rest[1] by index, so a list of the wrong length must not come
        // back as a command to run.
        FUZZ_CHECK(parsed.rest.size() == parsed.command->args);
        const QString name = QString::fromLatin1(parsed.command->name);
        FUZZ_CHECK(name == "update" || !parsed.options.allow_unsigned);
        FUZZ_CHECK(name == "check" || parsed.options.key_file.isEmpty());
        FUZZ_CHECK(!parsed.rest.contains("--help") && !parsed.rest.contains("-h"));
        FUZZ_CHECK(name == "update" || parsed.options.backup_dir.isEmpty());
        FUZZ_CHECK(name == "restore" || parsed.options.restore_slots.isEmpty());
        // A slot number may appear once and must lie within 1 to 255; the slot count of a
        // particular model is not tested here.
        QSet<unsigned int> slotsSeen;
        for (unsigned int slot : parsed.options.restore_slots)
        {
            FUZZ_CHECK(slot >= 1 && slot <= 255 && !slotsSeen.contains(slot));
            slotsSeen.insert(slot);
        }
        QSet<QString> files;
        for (const QString& file : parsed.options.pedal_files)
        {
            // Comparing absolute paths instead of the typed text keeps a relative and an absolute
            // spelling of one file from passing as two pedals.
            const QString path = QFileInfo(file).absoluteFilePath();
            FUZZ_CHECK(!files.contains(path));
            files.insert(path);
        }
        break;
    }
    case CLI_ACTION_USAGE:
        FUZZ_CHECK(!parsed.error.isEmpty());
        break;
    case CLI_ACTION_HELP:
    case CLI_ACTION_VERSION:
        break;
    }
    return 0;
}
