// The About box: the icon, the version line and an OK button. Modal, GUI thread.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(const QIcon& icon, QWidget* parent = nullptr);

    QLabel* version_label() const { return m_lblVersion; }
    QPushButton* ok_button() const { return m_btnOk; }

private:
    QLabel* m_lblVersion;
    QPushButton* m_btnOk;
};
