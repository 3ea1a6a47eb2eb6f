// Keyboard and screen reader: every control's accessible name and
// description, the tab order, and one shortcut per command. The shortcuts are
// window actions that press the command's button, so a key does exactly what
// the button does and nothing while the button is off (another tab at work,
// no pedal, no song in the slot). And the hand-placed form made to fit the
// fonts it meets (larger or wider than those it was drawn with).
#include "app/KestrovaQT.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

namespace
{

void describe(QWidget* widget, const QString& name, const QString& description)
{
    widget->setAccessibleName(name);
    widget->setAccessibleDescription(description);
}

// The key's name as the desktop shows it, for tooltips and descriptions.
QString key_text(const QKeySequence& key)
{
    return key.toString(QKeySequence::NativeText);
}

} // namespace

QAction* KestrovaQT::add_command_shortcut(QAbstractButton* button, const QKeySequence& key,
                                          QWidget* scope)
{
    auto* action = new QAction(button->accessibleName(), scope ? scope : this);
    action->setObjectName(button->objectName() + QStringLiteral("Shortcut"));
    action->setShortcut(key);
    action->setShortcutContext(scope ? Qt::WidgetWithChildrenShortcut : Qt::WindowShortcut);
    // A button that is off (hidden tab at work, nothing selected) says no.
    connect(action, &QAction::triggered, button,
            [button]()
            {
                if (button->isEnabled() && !button->isHidden())
                    button->click();
            });
    (scope ? scope : static_cast<QWidget*>(this))->addAction(action);
    // The tooltips keep the form's texts; the description names the key.
    button->setAccessibleDescription(
        tr("%1 Shortcut: %2.").arg(button->accessibleDescription(), key_text(key)));
    return action;
}

void KestrovaQT::fit_controls()
{
    // A check box or a list box lower than the style draws it cuts its text
    // or its frame; it grows about its own centre, so nothing else moves.
    for (QWidget* control : ui.centralWidget->findChildren<QWidget*>())
    {
        if (!qobject_cast<QCheckBox*>(control) && !qobject_cast<QComboBox*>(control))
            continue;
        const QRect r = control->geometry();
        const int need = qMax(control->sizeHint().height(), control->minimumSizeHint().height());
        if (need > r.height())
            control->setGeometry(r.x(), r.y() - (need - r.height()) / 2, r.width(), need);
    }
}

void KestrovaQT::setup_accessibility()
{
    describe(ui.propSheet, tr("Pages"), tr("Songs on the pedal, or its firmware update."));
    describe(ui.song, tr("Song Edit"),
             tr("The pedal's song slots and what can be done with them."));
    describe(ui.label, tr("Song List"), QString());
    describe(ui.m_lstSong, tr("Song list"),
             tr("One line per slot of the pedal. F2 renames the selected song; the menu key "
                "opens the list's menu."));
    describe(ui.m_labelPedal, tr("Pedal"), tr("The pedal the window works on."));
    describe(ui.groupBox, tr("Edit Song"), tr("Commands for the selected slot."));
    describe(ui.m_btnUpload, tr("Export"), tr("Export the selected song as a WAV file."));
    describe(ui.m_btnDownload, tr("Import"), tr("Import an audio file into the selected slot."));
    describe(ui.m_btnDelete, tr("Delete"), tr("Delete the selected song from the pedal."));
    describe(m_btnCancel, tr("Cancel"),
             tr("Stop the transfer before the next flash page. Shortcut: Esc."));

    describe(ui.m_tabFirmwareUpdate, tr("Firmware Update"),
             tr("Update the pedal's firmware from a file or from the server's list."));
    describe(ui.groupBox_2, tr("Firmware File"), tr("Where the new firmware comes from."));
    describe(ui.m_labelNewSoftware, tr("Firmware list"), QString());
    describe(ui.m_comNewSoftware, tr("Firmware list"),
             tr("Firmware versions offered by the update server."));
    describe(ui.m_btnSelLocal, tr("Select local file for updating"),
             tr("Update from a firmware file on this computer instead of the list."));
    describe(ui.m_labelPath, tr("Path"), QString());
    describe(ui.m_editPath, tr("Firmware file path"), tr("The firmware pack file to install."));
    describe(ui.m_btnOpen, tr("Open firmware file"), tr("Choose a firmware pack file."));
    describe(ui.m_btnUpdate, tr("Update"), tr("Install the chosen firmware on the pedal."));
    describe(m_btnCancelDownload, tr("Cancel download"),
             tr("Stop the firmware download; the pedal is not changed. Shortcut: Esc."));
    describe(m_checkBackupFirst, tr("Back up all songs first"),
             tr("Before the firmware is erased, every song is backed up into a folder you "
                "choose."));

    // The bar tells its value to screen readers as it moves (Qt sends a
    // value change for every new position); its name says what moves.
    describe(ui.progressBar, tr("Progress"), tr("How much of the current operation is done."));
    describe(ui.m_labelTimeLeft, tr("Time left"), tr("About how long the transfer still needs."));

    // Song commands while the song page has the focus; the firmware ones
    // wherever it is (the button says no while its page is off).
    add_command_shortcut(ui.m_btnUpload, QKeySequence(Qt::CTRL | Qt::Key_E));
    add_command_shortcut(ui.m_btnDownload, QKeySequence(Qt::CTRL | Qt::Key_I));
    add_command_shortcut(ui.m_btnDelete, QKeySequence(QKeySequence::Delete), ui.song);
    add_command_shortcut(ui.m_btnOpen, QKeySequence(Qt::CTRL | Qt::Key_O));
    add_command_shortcut(ui.m_btnUpdate, QKeySequence(Qt::CTRL | Qt::Key_U));

    // Plays or stops the selected song, and names that command for screen
    // readers. Space on the list only, so Space still presses a focused
    // button; the list's own key filter takes Space when no shortcut does.
    m_actionPreview = new QAction(tr("Preview"), ui.m_lstSong);
    m_actionPreview->setObjectName(QStringLiteral("m_actionPreview"));
    m_actionPreview->setShortcut(QKeySequence(Qt::Key_Space));
    m_actionPreview->setShortcutContext(Qt::WidgetShortcut);
    ui.m_lstSong->addAction(m_actionPreview);
    connect(m_actionPreview, &QAction::triggered, this, &KestrovaQT::OnPreviewToggle);

    // Reading order: the list, then the commands beside it; then the source
    // of the firmware, its file, and Update.
    QWidget* const order[] = {ui.propSheet,        ui.m_lstSong,       ui.m_btnUpload,
                              ui.m_btnDownload,    ui.m_btnDelete,     m_btnCancel,
                              ui.m_comNewSoftware, ui.m_btnSelLocal,   ui.m_editPath,
                              ui.m_btnOpen,        m_checkBackupFirst, ui.m_btnUpdate,
                              m_btnCancelDownload};
    for (size_t i = 1; i < sizeof(order) / sizeof(order[0]); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    ui.m_labelNewSoftware->setBuddy(ui.m_comNewSoftware);
    ui.m_labelPath->setBuddy(ui.m_editPath);
}
