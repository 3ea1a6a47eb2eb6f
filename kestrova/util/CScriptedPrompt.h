// A CPrompt for tests: records every prompt (kind, title, text, folder,
// filter) and answers from queues filled beforehand. Yes/No answers and file
// answers are queued separately, each consumed in order. An empty queue
// answers No to a question and "" (cancel) to a file dialog.
//
// Owned by the test; install with CPrompt::set_instance(&prompt) and
// uninstall with CPrompt::set_instance(nullptr). GUI thread only.
#pragma once

#include "util/CPrompt.h"

#include <QList>
#include <QStringList>

#include <functional>

class CScriptedPrompt : public CPrompt
{
public:
    struct SRecord
    {
        enum EKind
        {
            Message,
            Question,
            OpenFile,
            SaveFile,
            OpenFiles,
            Folder,
            Text,
            Choice
        } kind;
        QString title;
        QString text;
        QString dir;
        QString filter;
    };

    void message(const QString& title, const QString& text, QObject* parent = nullptr,
                 EIcon icon = ICON_INFORMATION) override;
    bool question(const QString& title, const QString& text, QObject* parent = nullptr,
                  EIcon icon = ICON_QUESTION, bool defaultYes = false) override;
    QString open_file_name(QObject* parent, const QString& caption, const QString& dir,
                           const QString& filter) override;
    QString save_file_name(QObject* parent, const QString& caption, const QString& dir,
                           const QString& filter) override;
    // Takes one queued file answer; answer_files queues several as one.
    QStringList open_file_names(QObject* parent, const QString& caption, const QString& dir,
                                const QString& filter) override;
    QString folder_name(QObject* parent, const QString& caption, const QString& dir) override;
    // Records the label as text and the starting value as dir; an empty
    // queue of texts cancels.
    bool text(QObject* parent, const QString& title, const QString& label, QString& value) override;
    // Records the dialog's window title in dialogs (not in records: a
    // dialog is not a text) and hands the dialog to the next queued
    // answer, which may set its controls and says whether it is accepted;
    // then calls the dialog's accept or reject slot. An empty queue accepts
    // the dialog as it opened, as Enter would.
    bool dialog(QObject* dialog) override;
    // Records the label as text and the items in choices; answers the next
    // queued index (an empty queue cancels: -1).
    int choice(QObject* parent, const QString& title, const QString& label,
               const QStringList& items) override;

    void answer_yes();
    void answer_no();
    void answer_file(const QString& path);
    void answer_files(const QStringList& paths);
    void answer_text(const QString& text);
    void answer_dialog(std::function<bool(QObject*)> answer);
    void answer_choice(int index);

    // The text of every record, in order (for file dialogs the caption).
    QStringList texts() const;
    // Forgets the records and every queued answer.
    void clear();

    QList<SRecord> records;
    QStringList dialogs;
    QList<QStringList> choices; // the items of every choice, in order

private:
    QString next_file();

    QList<bool> m_lstAnswers;
    QStringList m_lstFiles;
    QStringList m_lstTexts;
    QList<std::function<bool(QObject*)>> m_lstDialogs;
    QList<int> m_lstChoices;
};
