// Every user-facing prompt of Kestrova passes through this interface:
// plain notices, Yes/No questions and the open/save file dialogs.
// The program installs a Qt Widgets implementation; tests install
// CScriptedPrompt, which records every text and answers from a queue.
//
// Thread: GUI thread only. Not owned by callers.
#pragma once

#include <QString>
#include <QStringList>

class QObject;

class CPrompt
{
public:
    enum EIcon
    {
        ICON_INFORMATION,
        ICON_QUESTION,
        ICON_WARNING
    };

    virtual ~CPrompt() = default;

    // A modal box with one OK button. parent may be null (no owner window).
    virtual void message(const QString& title, const QString& text, QObject* parent = nullptr,
                         EIcon icon = ICON_INFORMATION) = 0;

    // A modal box with Yes and No; true when the user answered Yes.
    // defaultYes names Yes as the default button; otherwise none is named.
    virtual bool question(const QString& title, const QString& text, QObject* parent = nullptr,
                          EIcon icon = ICON_QUESTION, bool defaultYes = false) = 0;

    // File dialogs; an empty result means the user cancelled.
    virtual QString open_file_name(QObject* parent, const QString& caption, const QString& dir,
                                   const QString& filter) = 0;
    virtual QString save_file_name(QObject* parent, const QString& caption, const QString& dir,
                                   const QString& filter) = 0;
    // Several files at once (empty: cancelled); by default the one file
    // open_file_name gives.
    virtual QStringList open_file_names(QObject* parent, const QString& caption, const QString& dir,
                                        const QString& filter);
    // A folder (empty: cancelled); by default none can be chosen.
    virtual QString folder_name(QObject* parent, const QString& caption, const QString& dir);
    // One line of text, value given as the starting text; false when the
    // user cancelled (value unchanged). By default nothing can be entered.
    virtual bool text(QObject* parent, const QString& title, const QString& label, QString& value);
    // A dialog the caller built (a QDialog), run modally; true when the
    // user accepted it. By default none is shown and none accepted.
    virtual bool dialog(QObject* dialog);
    // One of items, picked from a list under label: its index, or -1 when
    // the user cancelled. By default nothing can be chosen.
    virtual int choice(QObject* parent, const QString& title, const QString& label,
                       const QStringList& items);

    // The installed implementation; never null (a silent one answering
    // No/cancel stands in until something is installed).
    static CPrompt* instance();
    static void set_instance(CPrompt* prompt);
};
