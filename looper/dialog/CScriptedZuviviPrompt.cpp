/*
 * Answers prompts without showing anything: a call adds a record and takes its result from the
 * front of a queue. Save and open dialogs share the files queue, so a test fills it in the order
 * in which they will appear.
 */
#include "dialog/CScriptedZuviviPrompt.h"

void CScriptedZuviviPrompt::message(QWidget* owner, const QString& title, const QString& text)
{
    records.append({"message", title, text, owner != nullptr});
}

bool CScriptedZuviviPrompt::question(QWidget* owner, const QString& title, const QString& text)
{
    records.append({"question", title, text, owner != nullptr});
    return answers.isEmpty() ? false : answers.dequeue();
}

QString CScriptedZuviviPrompt::save_file(QWidget* owner, const QString& proposedName,
                                         const QString& defaultSuffix, const QString& filter)
{
    // Name and suffix are joined for the record only, "a" and "wav" giving "a.wav"; the queued
    // path is returned untouched.
    records.append({"save", proposedName + "." + defaultSuffix, filter, owner != nullptr});
    return files.isEmpty() ? QString() : files.dequeue();
}

QString CScriptedZuviviPrompt::open_file(QWidget* owner, const QString& filter)
{
    records.append({"open", QString(), filter, owner != nullptr});
    return files.isEmpty() ? QString() : files.dequeue();
}

QStringList CScriptedZuviviPrompt::texts() const
{
    QStringList list;
    for (const SPromptRecord& r : records)
        if (r.kind == "message" || r.kind == "question")
            list << r.text;
    return list;
}
