// Prompts for tests: records every prompt and answers questions and file dialogs from
// queues (an empty queue answers No / cancel). Thread: GUI thread. Owned by the test.
#pragma once

#include "dialog/CZuviviPrompt.h"

#include <QList>
#include <QQueue>
#include <QStringList>

struct SPromptRecord
{
    QString kind;  // "message", "question", "save" or "open"
    QString title; // for file dialogs: the proposed name
    QString text;  // for file dialogs: the filter
    bool owned = false;
};

class CScriptedZuviviPrompt : public CZuviviPrompt
{
public:
    void message(QWidget* owner, const QString& title, const QString& text) override;
    bool question(QWidget* owner, const QString& title, const QString& text) override;
    QString save_file(QWidget* owner, const QString& proposedName, const QString& defaultSuffix,
                      const QString& filter) override;
    QString open_file(QWidget* owner, const QString& filter) override;

    QQueue<bool> answers;
    QQueue<QString> files;
    QList<SPromptRecord> records;

    // The texts of all messages and questions, in order.
    QStringList texts() const;
};
