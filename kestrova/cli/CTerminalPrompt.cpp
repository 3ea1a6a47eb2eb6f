/*
 * Prints notices on stderr and reads Yes/No answers as one line from stdin, which leaves stdout to
 * the command's result. A question is settled by the first test that applies: --yes accepts it
 * unprinted, a missing terminal notes the refusal and returns No, and otherwise only y or yes, in
 * any case, accepts.
 */
#include "cli/CTerminalPrompt.h"

#include <QTextStream>

#include <cstdio>
#include <string>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

CTerminalPrompt::CTerminalPrompt(bool yes) : m_bYes(yes) {}

bool CTerminalPrompt::interactive()
{
    return isatty(fileno(stdin)) && isatty(fileno(stderr));
}

bool CTerminalPrompt::stderr_is_terminal()
{
    return isatty(fileno(stderr));
}

void CTerminalPrompt::message(const QString&, const QString& text, QObject*, EIcon)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

bool CTerminalPrompt::question(const QString&, const QString& text, QObject*, EIcon, bool)
{
    if (m_bYes)
        return true;
    if (!interactive())
    {
        m_bRefused = true;
        std::fprintf(stderr,
                     "%s\nNot answered: no terminal to ask. Run again with --yes to "
                     "answer Yes.\n",
                     text.toLocal8Bit().constData());
        return false;
    }
    std::fprintf(stderr, "%s [y/N] ", text.toLocal8Bit().constData());
    std::fflush(stderr);
    std::string line;
    // An int, because EOF must stay distinct from every byte value. End of input without text
    // leaves the line empty, which counts as No.
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n')
        line += static_cast<char>(c);
    const QString answer = QString::fromLocal8Bit(line.c_str()).trimmed().toLower();
    return answer == "y" || answer == "yes";
}
