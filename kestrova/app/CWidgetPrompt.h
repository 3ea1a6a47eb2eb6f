// The prompts of the running program: Qt message boxes and file dialogs.
// main() installs one instance for the life of the process.
//
// Thread: GUI thread only. A parent that is not a widget counts as none.
// No failure result: a cancelled dialog gives an empty name.
#pragma once

#include "util/CPrompt.h"

class CWidgetPrompt : public CPrompt
{
public:
    void message(const QString& title, const QString& text, QObject* parent = nullptr,
                 EIcon icon = ICON_INFORMATION) override;
    bool question(const QString& title, const QString& text, QObject* parent = nullptr,
                  EIcon icon = ICON_QUESTION, bool defaultYes = false) override;
    QString open_file_name(QObject* parent, const QString& caption, const QString& dir,
                           const QString& filter) override;
    QString save_file_name(QObject* parent, const QString& caption, const QString& dir,
                           const QString& filter) override;
    QStringList open_file_names(QObject* parent, const QString& caption, const QString& dir,
                                const QString& filter) override;
    QString folder_name(QObject* parent, const QString& caption, const QString& dir) override;
    bool text(QObject* parent, const QString& title, const QString& label, QString& value) override;
    bool dialog(QObject* dialog) override;
    int choice(QObject* parent, const QString& title, const QString& label,
               const QStringList& items) override;
};
