// The command line's CPrompt: notices go to stderr, Yes/No questions are
// asked on the terminal, answered Yes by --yes, and refused (answered No,
// with a note) when there is no terminal to ask. File dialogs never appear:
// the command line names its files.
//
// Thread: main thread only. Installed by main for the whole run.
#pragma once

#include "util/CPrompt.h"

class CTerminalPrompt : public CPrompt
{
public:
    explicit CTerminalPrompt(bool yes);

    void message(const QString& title, const QString& text, QObject* parent = nullptr,
                 EIcon icon = ICON_INFORMATION) override;
    bool question(const QString& title, const QString& text, QObject* parent = nullptr,
                  EIcon icon = ICON_QUESTION, bool defaultYes = false) override;
    QString open_file_name(QObject*, const QString&, const QString&, const QString&) override
    {
        return QString();
    }
    QString save_file_name(QObject*, const QString&, const QString&, const QString&) override
    {
        return QString();
    }

    // True once a question went unasked for want of a terminal.
    bool refused() const { return m_bRefused; }
    // Whether stdin and stderr are both a terminal.
    static bool interactive();
    static bool stderr_is_terminal();

private:
    bool m_bYes;
    bool m_bRefused = false;
};
