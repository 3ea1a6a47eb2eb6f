// kestrova-cli: the pedal's songs and firmware from the command line, built
// from the same libraries as the window (no widgets).
//
//   kestrova-cli [--pedal NAME] [--virtual-pedal FILE ... [--model NAME]] [--json] [--yes]
//                COMMAND [ARGS]
//
// Exit status: 0 success, 1 a failure said on stderr, 2 a usage error.
#include "KestrovaVersion.h"
#include "cli/CCliCommands.h"
#include "cli/CCliProgress.h"
#include "cli/CTerminalPrompt.h"
#include "cli/CliArguments.h"
#include "cli/CliCancel.h"
#include "util/CPrompt.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>

#include <cstdio>

namespace
{

// Returns the exit status instead of ending the program, so main leaves by its normal return.
int usage_error(const QString& text)
{
    std::fprintf(stderr, "kestrova-cli: %s\nTry 'kestrova-cli --help'.\n",
                 text.toLocal8Bit().constData());
    return CLI_USAGE;
}

void print_command_help(const SCommandHelp& c)
{
    std::printf("usage: kestrova-cli [OPTIONS] %s\n\n%s\n", c.usage, c.text);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("kestrova-cli");
    // Installed before a pedal is opened, so an interrupt during the first transfer already raises
    // the flag.
    CliCancel::install();
    // The libraries' flash traces are for developers, not for a terminal.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules("*.debug=false");

    // arguments() begins with the program's name, which parse_cli_arguments does not expect;
    // mid(1) drops it.
    const SCliArguments parsed = parse_cli_arguments(app.arguments().mid(1));
    switch (parsed.action)
    {
    case CLI_ACTION_VERSION:
        std::printf("kestrova-cli %s\n", KESTROVA_VERSION);
        return CLI_OK;
    case CLI_ACTION_USAGE:
        return usage_error(parsed.error);
    case CLI_ACTION_HELP:
        if (parsed.command)
            print_command_help(*parsed.command);
        else
            std::printf("%s", kProgramHelp);
        return CLI_OK;
    // The other three actions return inside the switch. The code below dereferences
    // parsed.command, so a parse that says run must have set it.
    case CLI_ACTION_RUN:
        break;
    }
    const SCliOptions& options = parsed.options;
    const QString command = QString::fromLatin1(parsed.command->name);
    const QStringList& rest = parsed.rest;

    CTerminalPrompt prompt(options.yes);
    // The libraries reach the prompt through this global pointer. The object lives on main's
    // stack, so the pointer is cleared again before main returns.
    CPrompt::set_instance(&prompt);
    // --json switches progress off even on a terminal. Otherwise the bar needs stderr to be a
    // terminal, and redirected output gets plain lines.
    CCliProgress progress(options.json                            ? CCliProgress::STYLE_NONE
                          : CTerminalPrompt::stderr_is_terminal() ? CCliProgress::STYLE_BAR
                                                                  : CCliProgress::STYLE_LINES);
    // Stays a usage error if a command known to the parser has no branch below.
    int status = CLI_USAGE;
    {
        // The inner block destroys run before the prompt is unregistered, so its whole life falls
        // within that of the prompt.
        CCliCommands run(options, prompt, progress);
        // rest[n] relies on the parser's count of arguments. rest.value(n) stands where one may be
        // left out, as the slot in "import --detect-tempo FILE", and then gives an empty string.
        if (command == "pedals")
            status = run.pedals();
        else if (command == "info")
            status = run.info();
        else if (command == "list")
            status = run.list();
        else if (command == "export")
            status = run.export_song(rest[0], rest[1]);
        else if (command == "import")
            status = run.import_song(rest[0], rest.value(1));
        else if (command == "delete")
            status = run.delete_song(rest[0]);
        else if (command == "copy")
            status = run.copy_song(rest[0], rest[1]);
        else if (command == "move")
            status = run.move_song(rest[0], rest[1]);
        else if (command == "swap")
            status = run.swap_songs(rest[0], rest[1]);
        else if (command == "repair")
            status = run.repair();
        else if (command == "name")
            status = run.name(rest[0], rest[1]);
        else if (command == "library")
            status = run.library(rest.value(0));
        else if (command == "backup")
            status = run.backup(rest[0]);
        else if (command == "restore")
            status = run.restore(rest[0]);
        else if (command == "check")
            status = run.check(rest[0]);
        else if (command == "update")
            status = options.web ? run.update_web(rest.value(0)) : run.update(rest[0]);
    }
    CPrompt::set_instance(nullptr);
    return status;
}
