// The main window's form: builds the widget tree of Kestrova's window on a
// QMainWindow and sets its texts.
//
// Ownership: every widget belongs to the window through Qt's parent chain;
// the form only keeps pointers. Thread: GUI thread. No failure result.
#pragma once

class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class QWidget;

class Ui_KestrovaQTClass
{
public:
    QWidget* centralWidget = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QTabWidget* propSheet = nullptr;
    QWidget* song = nullptr;
    QLabel* label = nullptr;
    QGroupBox* groupBox = nullptr;
    QPushButton* m_btnUpload = nullptr;
    QPushButton* m_btnDownload = nullptr;
    QPushButton* m_btnDelete = nullptr;
    QListWidget* m_lstSong = nullptr;
    QLabel* m_labelPedal = nullptr;
    QWidget* m_tabFirmwareUpdate = nullptr;
    QGroupBox* groupBox_2 = nullptr;
    QLabel* m_labelPath = nullptr;
    QLineEdit* m_editPath = nullptr;
    QPushButton* m_btnOpen = nullptr;
    QCheckBox* m_btnSelLocal = nullptr;
    QLabel* m_labelNewSoftware = nullptr;
    QComboBox* m_comNewSoftware = nullptr;
    QPushButton* m_btnUpdate = nullptr;
    // The bar and, to its right, the time the transfer still needs.
    QHBoxLayout* progressLayout = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* m_labelTimeLeft = nullptr;

    // Builds the tree, sets the texts and, when window is a KestrovaQT,
    // connects the buttons and the song list to its slots.
    void setupUi(QMainWindow* window);
    void retranslateUi(QMainWindow* window);
};

namespace Ui
{
class KestrovaQTClass : public Ui_KestrovaQTClass
{
};
} // namespace Ui
