/*
 * Runs each prompt as a modal Qt dialog and returns once the user has closed it, turning the
 * outcome into a plain value. A cancelled prompt gives an empty name or list, false or -1,
 * depending on the call. Parents arrive as QObject and pass through as_widget on their way to Qt.
 */
#include "app/CWidgetPrompt.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <QWidget>

namespace
{

QWidget* as_widget(QObject* parent)
{
    // The cast gives null both for a null parent and for an object that is no widget, so the
    // dialog then opens without a parent.
    return qobject_cast<QWidget*>(parent);
}

QMessageBox::Icon box_icon(CPrompt::EIcon icon)
{
    switch (icon)
    {
    case CPrompt::ICON_QUESTION:
        return QMessageBox::Question;
    case CPrompt::ICON_WARNING:
        return QMessageBox::Warning;
    case CPrompt::ICON_INFORMATION:
        break;
    }
    // Reached for ICON_INFORMATION and also for a value outside the enum, so a box icon is
    // returned in every case.
    return QMessageBox::Information;
}

} // namespace

void CWidgetPrompt::message(const QString& title, const QString& text, QObject* parent, EIcon icon)
{
    QMessageBox box(box_icon(icon), title, text, QMessageBox::Ok, as_widget(parent));
    box.exec();
}

bool CWidgetPrompt::question(const QString& title, const QString& text, QObject* parent, EIcon icon,
                             bool defaultYes)
{
    QMessageBox box(box_icon(icon), title, text, QMessageBox::Yes | QMessageBox::No,
                    as_widget(parent));
    if (defaultYes)
        box.setDefaultButton(QMessageBox::Yes);
    // Anything but Yes counts as a refusal, including closing the box with Escape.
    return box.exec() == QMessageBox::Yes;
}

QString CWidgetPrompt::open_file_name(QObject* parent, const QString& caption, const QString& dir,
                                      const QString& filter)
{
    return QFileDialog::getOpenFileName(as_widget(parent), caption, dir, filter);
}

QString CWidgetPrompt::save_file_name(QObject* parent, const QString& caption, const QString& dir,
                                      const QString& filter)
{
    QString chosen;
    QString path = QFileDialog::getSaveFileName(as_widget(parent), caption, dir, filter, &chosen);
    // A name typed without an extension gets the type picked in the
    // dialog: the caller tells formats by the name alone.
    static const QRegularExpression s_suffix(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    // The first pattern of the chosen filter wins: "Audio (*.wav *.mp3)" turns "song" into
    // "song.wav", while "All files (*)" does not match and leaves the name alone.
    const QRegularExpressionMatch m = s_suffix.match(chosen);
    // The empty path of a cancelled dialog must stay empty, or the caller would get ".wav" as a
    // name. "song.v2" already has a suffix and is kept as typed.
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty() && m.hasMatch())
        path += QLatin1Char('.') + m.captured(1);
    return path;
}

QStringList CWidgetPrompt::open_file_names(QObject* parent, const QString& caption,
                                           const QString& dir, const QString& filter)
{
    return QFileDialog::getOpenFileNames(as_widget(parent), caption, dir, filter);
}

QString CWidgetPrompt::folder_name(QObject* parent, const QString& caption, const QString& dir)
{
    return QFileDialog::getExistingDirectory(as_widget(parent), caption, dir);
}

bool CWidgetPrompt::text(QObject* parent, const QString& title, const QString& label,
                         QString& value)
{
    bool ok = false;
    const QString entered =
        QInputDialog::getText(as_widget(parent), title, label, QLineEdit::Normal, value, &ok);
    // value is both the text first shown and the result; on cancel it keeps what the caller put
    // in.
    if (ok)
        value = entered;
    return ok;
}

bool CWidgetPrompt::dialog(QObject* dialog)
{
    auto* box = qobject_cast<QDialog*>(dialog);
    // A null or non-dialog object gives false without running anything. The dialog is not deleted
    // here, so the caller can still read its fields afterwards.
    return box != nullptr && box->exec() == QDialog::Accepted;
}

int CWidgetPrompt::choice(QObject* parent, const QString& title, const QString& label,
                          const QStringList& items)
{
    bool ok = false;
    // Not editable: only a listed item can be the answer.
    const QString picked =
        QInputDialog::getItem(as_widget(parent), title, label, items, 0, false, &ok);
    // The index is found again by text, so the items need to differ: of two equal entries the
    // first one's index is returned.
    return ok ? int(items.indexOf(picked)) : -1;
}
