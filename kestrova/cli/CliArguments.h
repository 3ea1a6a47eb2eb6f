// The command line of kestrova-cli, parsed without running anything: the
// options, the command and its arguments, or the usage error to print.
// Parsing takes a list of strings only, so it can be fuzzed.
#pragma once

#include "cli/CCliCommands.h"

#include <QString>
#include <QStringList>
#include <QVector>

struct SCommandHelp
{
    const char* name;
    int args;
    const char* usage;
    const char* text;
};

enum ECliAction
{
    CLI_ACTION_RUN,     // run command with rest
    CLI_ACTION_HELP,    // the help of command, the program's when command is null
    CLI_ACTION_VERSION, // the program's version
    CLI_ACTION_USAGE    // a usage error, said in error
};

struct SCliArguments
{
    ECliAction action = CLI_ACTION_USAGE;
    SCliOptions options;
    const SCommandHelp* command = nullptr;
    QStringList rest; // the command's arguments, its own options taken out
    QString error;
};

extern const char kProgramHelp[];

// The command of that name; null when there is none.
const SCommandHelp* find_command(const QString& name);

// A --slots text longer than this is refused before it is looked at.
constexpr int kMaxSlotListLength = 1024;
// "3,5-7" into slot numbers from 1, in the order given: numbers and rising
// ranges separated by commas, each slot once, none above maxSlot. False with
// the reason in error.
bool parse_slot_list(const QString& text, unsigned int maxSlot, QVector<unsigned int>& out,
                     QString& error);

// args: the program's arguments without its name.
SCliArguments parse_cli_arguments(QStringList args);
