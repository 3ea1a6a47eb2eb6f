#include "dialog/CAboutDlg.h"

#include "dialog/DialogUnits.h"
#include "transfer/ZuviviTexts.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

// Builds a fixed-size box from dialog units, so its proportions follow that conversion and not a
// layout. The controls are children of the dialog, and Qt deletes them with it.
CAboutDlg::CAboutDlg(const QIcon& icon, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8(ZuviviTexts::ABOUT_TITLE));
    setFixedSize(DialogUnits::size(170, 62));

    QLabel* picture = new QLabel(this);
    picture->setGeometry(DialogUnits::rect(14, 14, 21, 20));
    picture->setPixmap(icon.pixmap(32, 32));

    m_lblVersion = new QLabel(QString::fromUtf8(ZuviviTexts::ABOUT_VERSION), this);
    m_lblVersion->setGeometry(DialogUnits::rect(42, 14, 114, 8));

    m_btnOk = new QPushButton(QString::fromUtf8(ZuviviTexts::ABOUT_OK), this);
    m_btnOk->setGeometry(DialogUnits::rect(113, 41, 50, 14));
    // Enter presses this button too; accept then ends the caller's exec.
    m_btnOk->setDefault(true);
    connect(m_btnOk, &QPushButton::clicked, this, &QDialog::accept);
}
