/*
 * Plays the user's part in a test: each prompt first stores what it was asked, then takes the
 * oldest answer from the queue for its kind. The answer_ methods fill those queues before the code
 * under test runs. Single files, several files and folders share one queue through next_file(), so
 * their answers must be queued in the order the prompts will appear.
 */
#include "util/CScriptedPrompt.h"

#include <QObject>
#include <QVariant>

void CScriptedPrompt::message(const QString& title, const QString& text, QObject*, EIcon)
{
    records.append({SRecord::Message, title, text, QString(), QString()});
}

bool CScriptedPrompt::question(const QString& title, const QString& text, QObject*, EIcon, bool)
{
    records.append({SRecord::Question, title, text, QString(), QString()});
    return m_lstAnswers.isEmpty() ? false : m_lstAnswers.takeFirst();
}

QString CScriptedPrompt::open_file_name(QObject*, const QString& caption, const QString& dir,
                                        const QString& filter)
{
    // The caption is stored as the text as well, so that texts() has an entry for file dialogs.
    records.append({SRecord::OpenFile, caption, caption, dir, filter});
    return next_file();
}

QString CScriptedPrompt::save_file_name(QObject*, const QString& caption, const QString& dir,
                                        const QString& filter)
{
    records.append({SRecord::SaveFile, caption, caption, dir, filter});
    return next_file();
}

QStringList CScriptedPrompt::open_file_names(QObject*, const QString& caption, const QString& dir,
                                             const QString& filter)
{
    records.append({SRecord::OpenFiles, caption, caption, dir, filter});
    const QString answer = next_file();
    return answer.isEmpty() ? QStringList() : answer.split(QLatin1Char('\n'));
}

QString CScriptedPrompt::folder_name(QObject*, const QString& caption, const QString& dir)
{
    records.append({SRecord::Folder, caption, caption, dir, QString()});
    return next_file();
}

bool CScriptedPrompt::text(QObject*, const QString& title, const QString& label, QString& value)
{
    // Recorded before value is overwritten, so the record keeps the starting text.
    records.append({SRecord::Text, title, label, value, QString()});
    if (m_lstTexts.isEmpty())
        return false;
    // A queued empty string counts as text entered and accepted, unlike an empty file answer,
    // which cancels.
    value = m_lstTexts.takeFirst();
    return true;
}

void CScriptedPrompt::answer_text(const QString& text)
{
    m_lstTexts.append(text);
}

bool CScriptedPrompt::dialog(QObject* dialog)
{
    dialogs.append(dialog ? dialog->property("windowTitle").toString() : QString());
    // The queued function runs even for a null dialog, so it has to cope with one if the caller
    // passes null.
    const bool accepted = m_lstDialogs.isEmpty() || m_lstDialogs.takeFirst()(dialog);
    // Closed as its own buttons close it, so what it does on accepting is done.
    if (dialog != nullptr)
        QMetaObject::invokeMethod(dialog, accepted ? "accept" : "reject");
    return accepted;
}

void CScriptedPrompt::answer_dialog(std::function<bool(QObject*)> answer)
{
    m_lstDialogs.append(std::move(answer));
}

int CScriptedPrompt::choice(QObject*, const QString& title, const QString& label,
                            const QStringList& items)
{
    records.append({SRecord::Choice, title, label, QString(), QString()});
    // Grows together with the Choice records: the second such record belongs to choices[1].
    choices.append(items);
    return m_lstChoices.isEmpty() ? -1 : m_lstChoices.takeFirst();
}

void CScriptedPrompt::answer_choice(int index)
{
    m_lstChoices.append(index);
}

void CScriptedPrompt::answer_yes()
{
    m_lstAnswers.append(true);
}

void CScriptedPrompt::answer_no()
{
    m_lstAnswers.append(false);
}

void CScriptedPrompt::answer_file(const QString& path)
{
    m_lstFiles.append(path);
}

void CScriptedPrompt::answer_files(const QStringList& paths)
{
    // Joined into one entry that open_file_names() splits again at line feeds, so no path may
    // contain one. An empty list becomes an empty entry, which cancels one prompt.
    m_lstFiles.append(paths.join(QLatin1Char('\n')));
}

QStringList CScriptedPrompt::texts() const
{
    QStringList list;
    for (const SRecord& r : records)
        list.append(r.text);
    return list;
}

void CScriptedPrompt::clear()
{
    records.clear();
    m_lstAnswers.clear();
    m_lstFiles.clear();
    m_lstTexts.clear();
    dialogs.clear();
    m_lstDialogs.clear();
    choices.clear();
    m_lstChoices.clear();
}

QString CScriptedPrompt::next_file()
{
    return m_lstFiles.isEmpty() ? QString() : m_lstFiles.takeFirst();
}
