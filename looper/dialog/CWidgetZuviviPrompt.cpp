/*
 * Each prompt builds its dialog on the stack, runs it modally and returns the answer, so no state
 * survives a call. The two file prompts set up their own QFileDialog and then share one helper,
 * which converts the filter, runs the dialog and returns the chosen path, or an empty string on
 * cancel.
 */
#include "dialog/CWidgetZuviviPrompt.h"

#include <QFileDialog>
#include <QMessageBox>

namespace
{
QString run_file_dialog(QFileDialog& dialog, const QString& filter)
{
    dialog.setNameFilters(CWidgetZuviviPrompt::name_filters(filter));
    // Show the descriptions exactly as written, without Qt's pattern suffix.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}
} // namespace

void CWidgetZuviviPrompt::message(QWidget* owner, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, owner);
    box.exec();
}

bool CWidgetZuviviPrompt::question(QWidget* owner, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, owner);
    // Closing the box without pressing Yes counts as No.
    return box.exec() == QMessageBox::Yes;
}

QString CWidgetZuviviPrompt::save_file(QWidget* owner, const QString& proposedName,
                                       const QString& defaultSuffix, const QString& filter)
{
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.selectFile(proposedName);
    return run_file_dialog(dialog, filter);
}

QString CWidgetZuviviPrompt::open_file(QWidget* owner, const QString& filter)
{
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly);
    return run_file_dialog(dialog, filter);
}

QStringList CWidgetZuviviPrompt::name_filters(const QString& filter)
{
    const QStringList parts = filter.split('|');
    QStringList filters;
    // Takes description and pattern in pairs: "A|*.wav||" splits into "A", "*.wav", "", "", so the
    // first pass adds "A (*.wav)" and the second stops at the empty description.
    for (int i = 0; i + 1 < parts.size(); i += 2)
    {
        if (parts[i].isEmpty())
            break;
        QString patterns = parts[i + 1];
        // Qt separates patterns by blanks, so "*.wav;*.bmp" has to become "*.wav *.bmp".
        patterns.replace(';', ' ');
        filters << parts[i] + " (" + patterns + ")";
    }
    return filters;
}
