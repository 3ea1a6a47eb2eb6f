/*
 * Builds the main window's widgets: a tab sheet with a song page and a firmware page, and below it
 * a progress bar with a time-left label. setupUi() creates the widgets first, then has
 * retranslateUi() fill in the texts, and last connects the signals, so slots run only once the
 * form is complete. Inside the two pages the widgets sit at fixed pixel rectangles, while the
 * sheet and the progress row follow a layout. Button and tab pictures come from the compiled
 * resources, which must be registered with kestrova_init_resources() before setupUi() runs.
 */
#include "app/Ui_KestrovaQTClass.h"

#include "app/KestrovaQT.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace
{

// Ends in a slash because the helpers below append bare file names to it.
const char* const kPictures = ":/KestrovaQT/Resources/Pictures/";

// Returns an icon holding the picture and, if the resources have one, its @2x twin. Both go in
// under Normal/Off, and Qt picks between them by the size it has to draw.
QIcon picture_icon(const char* file)
{
    QIcon icon;
    const QString path = QString::fromLatin1(kPictures) + QString::fromLatin1(file);
    icon.addFile(path, QSize(), QIcon::Normal, QIcon::Off);
    // The double-size picture as well, whatever the screen's ratio when the
    // icon is made: Qt 6 looks for it by the ratio of that moment, and a
    // 150 % screen would otherwise get the small one scaled up.
    const QFileInfo info(path);
    const QString twice = info.path() + QLatin1Char('/') + info.completeBaseName() +
                          QStringLiteral("@2x.") + info.suffix();
    // A picture without a twin simply keeps its single size.
    if (QFile::exists(twice))
        icon.addFile(twice, QSize(), QIcon::Normal, QIcon::Off);
    return icon;
}

// The tab bar draws the selected tab's icon in state On and the others in state Off, so the colour
// picture marks the open page and the grey one the rest.
QIcon tab_icon(const char* grey, const char* colour)
{
    const QString dir = QString::fromLatin1(kPictures);
    QIcon icon;
    icon.addFile(dir + QString::fromLatin1(grey), QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(dir + QString::fromLatin1(colour), QSize(), QIcon::Normal, QIcon::On);
    // Grey is given for Active as well, so an unselected tab stays grey in that mode too.
    icon.addFile(dir + QString::fromLatin1(grey), QSize(), QIcon::Active, QIcon::Off);
    return icon;
}

// The five big buttons share one size policy, taken from a fresh button.
void set_button_policy(QPushButton* button)
{
    // A size policy only counts inside a layout. The buttons that get it here are placed by
    // setGeometry(), so their rectangles decide the size, and the policy would matter once a page
    // gets a layout.
    QSizePolicy policy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    // A fresh QSizePolicy has this flag cleared, so the button's own value is carried over.
    policy.setHeightForWidth(button->sizePolicy().hasHeightForWidth());
    button->setSizePolicy(policy);
}

} // namespace

// Call it once per window, after the QApplication exists; a second call would create the widgets
// and connections again. Qt's parent-child tree owns what is created here, so the members are
// plain references that die with the window.
void Ui_KestrovaQTClass::setupUi(QMainWindow* window)
{
    // A name the caller has already set is kept.
    if (window->objectName().isEmpty())
        window->setObjectName(QString::fromUtf8("KestrovaQTClass"));
    // The page contents reach 651 pixels across (310 + 341) and 501 down (40 + 461). They neither
    // move nor stretch with the window, so a larger rectangle on a page may need a larger start
    // size here.
    window->resize(704, 595);
    window->setStyleSheet(QString());

    centralWidget = new QWidget(window);
    centralWidget->setObjectName(QString::fromUtf8("centralWidget"));
    verticalLayout = new QVBoxLayout(centralWidget);
    verticalLayout->setSpacing(6);
    verticalLayout->setContentsMargins(11, 11, 11, 11);
    verticalLayout->setObjectName(QString::fromUtf8("verticalLayout"));

    propSheet = new QTabWidget(centralWidget);
    propSheet->setObjectName(QString::fromUtf8("propSheet"));
    propSheet->setStyleSheet(QString());
    propSheet->setIconSize(QSize(24, 24));

    // Song page
    song = new QWidget();
    // The page has no parent yet; addTab() further down takes it over.
    song->setObjectName(QString::fromUtf8("song"));
    label = new QLabel(song);
    label->setObjectName(QString::fromUtf8("label"));
    label->setGeometry(QRect(20, 10, 191, 16));
    QFont font;
    font.setPointSize(12);
    font.setBold(true);
    font.setWeight(QFont::Bold);
    label->setFont(font);

    groupBox = new QGroupBox(song);
    groupBox->setObjectName(QString::fromUtf8("groupBox"));
    groupBox->setEnabled(true);
    groupBox->setGeometry(QRect(310, 30, 341, 331));
    groupBox->setStyleSheet(QString());

    m_btnUpload = new QPushButton(groupBox);
    m_btnUpload->setObjectName(QString::fromUtf8("m_btnUpload"));
    // Relative to the group box, not the page. The three buttons start 90 pixels apart (50, 140,
    // 230) and are 61 high, which leaves gaps of 29; the last ends at 291 of the box's 331.
    m_btnUpload->setGeometry(QRect(90, 50, 151, 61));
    set_button_policy(m_btnUpload);
    m_btnUpload->setMinimumSize(QSize(50, 50));
    // Right-to-left layout puts the picture to the right of the text.
    m_btnUpload->setLayoutDirection(Qt::RightToLeft);
    m_btnUpload->setAutoFillBackground(false);
    m_btnUpload->setStyleSheet(QString());
    m_btnUpload->setIcon(picture_icon("Arrow2 Up.png"));
    m_btnUpload->setIconSize(QSize(48, 48));

    m_btnDownload = new QPushButton(groupBox);
    m_btnDownload->setObjectName(QString::fromUtf8("m_btnDownload"));
    m_btnDownload->setGeometry(QRect(90, 140, 151, 61));
    set_button_policy(m_btnDownload);
    m_btnDownload->setMinimumSize(QSize(50, 50));
    m_btnDownload->setLayoutDirection(Qt::RightToLeft);
    m_btnDownload->setIcon(picture_icon("Arrow2 Down.png"));
    m_btnDownload->setIconSize(QSize(48, 48));

    m_btnDelete = new QPushButton(groupBox);
    m_btnDelete->setObjectName(QString::fromUtf8("m_btnDelete"));
    m_btnDelete->setGeometry(QRect(90, 230, 151, 61));
    set_button_policy(m_btnDelete);
    m_btnDelete->setMinimumSize(QSize(50, 50));
    m_btnDelete->setLayoutDirection(Qt::RightToLeft);
    m_btnDelete->setIcon(picture_icon("Trash.png"));
    m_btnDelete->setIconSize(QSize(48, 48));

    m_lstSong = new QListWidget(song);
    m_lstSong->setObjectName(QString::fromUtf8("m_lstSong"));
    m_lstSong->setGeometry(QRect(20, 40, 261, 461));
    m_lstSong->setSelectionBehavior(QAbstractItemView::SelectRows);

    // Which pedal the page works on, level with the list's caption.
    m_labelPedal = new QLabel(song);
    m_labelPedal->setObjectName(QString::fromUtf8("m_labelPedal"));
    m_labelPedal->setGeometry(QRect(310, 10, 341, 16));
    m_labelPedal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Plain text keeps characters such as "<" in the shown text from being read as markup. Neither
    // this method nor retranslateUi() sets a text, so the label starts empty.
    m_labelPedal->setTextFormat(Qt::PlainText);

    // The tab's text is left empty because retranslateUi() sets it, finding the tab by its page.
    propSheet->addTab(song, tab_icon("ChangeWav - Gray.png", "ChangeWav.png"), QString());

    // Firmware page
    m_tabFirmwareUpdate = new QWidget();
    m_tabFirmwareUpdate->setObjectName(QString::fromUtf8("m_tabFirmwareUpdate"));
    // This only lets drag events reach the page; a plain QWidget does not accept a drop by itself.
    m_tabFirmwareUpdate->setAcceptDrops(true);
    groupBox_2 = new QGroupBox(m_tabFirmwareUpdate);
    groupBox_2->setObjectName(QString::fromUtf8("groupBox_2"));
    groupBox_2->setGeometry(QRect(20, 30, 631, 151));
    groupBox_2->setStyleSheet(QString());

    m_labelPath = new QLabel(groupBox_2);
    m_labelPath->setObjectName(QString::fromUtf8("m_labelPath"));
    m_labelPath->setGeometry(QRect(20, 110, 54, 12));

    m_editPath = new QLineEdit(groupBox_2);
    m_editPath->setObjectName(QString::fromUtf8("m_editPath"));
    m_editPath->setGeometry(QRect(120, 100, 411, 31));

    m_btnOpen = new QPushButton(groupBox_2);
    m_btnOpen->setObjectName(QString::fromUtf8("m_btnOpen"));
    m_btnOpen->setGeometry(QRect(540, 90, 41, 41));
    set_button_policy(m_btnOpen);
    m_btnOpen->setMinimumSize(QSize(32, 32));
    m_btnOpen->setMouseTracking(false);
    m_btnOpen->setAutoFillBackground(true);
    m_btnOpen->setStyleSheet(QString());
    m_btnOpen->setIcon(picture_icon("Search-Small.png"));
    m_btnOpen->setIconSize(QSize(32, 32));
    m_btnOpen->setFlat(false);

    m_btnSelLocal = new QCheckBox(groupBox_2);
    m_btnSelLocal->setObjectName(QString::fromUtf8("m_btnSelLocal"));
    m_btnSelLocal->setGeometry(QRect(120, 70, 211, 16));

    m_labelNewSoftware = new QLabel(groupBox_2);
    m_labelNewSoftware->setObjectName(QString::fromUtf8("m_labelNewSoftware"));
    m_labelNewSoftware->setGeometry(QRect(20, 30, 91, 16));

    // Starts without entries; nothing in setupUi() fills it.
    m_comNewSoftware = new QComboBox(groupBox_2);
    m_comNewSoftware->setObjectName(QString::fromUtf8("m_comNewSoftware"));
    m_comNewSoftware->setGeometry(QRect(120, 30, 271, 22));

    m_btnUpdate = new QPushButton(m_tabFirmwareUpdate);
    m_btnUpdate->setObjectName(QString::fromUtf8("m_btnUpdate"));
    m_btnUpdate->setGeometry(QRect(260, 230, 151, 61));
    set_button_policy(m_btnUpdate);
    m_btnUpdate->setMinimumSize(QSize(50, 50));
    m_btnUpdate->setLayoutDirection(Qt::RightToLeft);
    m_btnUpdate->setIcon(picture_icon("Refresh.png"));
    m_btnUpdate->setIconSize(QSize(48, 48));

    propSheet->addTab(m_tabFirmwareUpdate,
                      tab_icon("UpdateFirmware - Gray.png", "UpdateFirmware.png"), QString());

    verticalLayout->addWidget(propSheet);

    progressBar = new QProgressBar(centralWidget);
    progressBar->setObjectName(QString::fromUtf8("progressBar"));
    QFont barFont;
    barFont.setBold(false);
    barFont.setWeight(QFont::Normal);
    progressBar->setFont(barFont);
    progressBar->setAutoFillBackground(false);
    progressBar->setMinimum(0);
    // The maximum stays at Qt's default of 100, so the bar reads 24 % until a caller sets a value.
    progressBar->setValue(24);
    progressBar->setAlignment(Qt::AlignCenter);
    progressBar->setTextVisible(true);
    progressBar->setInvertedAppearance(false);
    progressBar->setTextDirection(QProgressBar::TopToBottom);
    // Created without a parent; addLayout() below hands it to verticalLayout. The bar and the
    // label belong to centralWidget, since a layout does not own its widgets.
    progressLayout = new QHBoxLayout();
    progressLayout->setSpacing(6);
    progressLayout->setObjectName(QString::fromUtf8("progressLayout"));
    progressLayout->addWidget(progressBar);

    m_labelTimeLeft = new QLabel(centralWidget);
    m_labelTimeLeft->setObjectName(QString::fromUtf8("m_labelTimeLeft"));
    m_labelTimeLeft->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Wide enough for the longest text, so the bar keeps its width.
    m_labelTimeLeft->setMinimumWidth(m_labelTimeLeft->fontMetrics().horizontalAdvance(
        QCoreApplication::translate("CTimeLeft", "about %1 h %2 min left").arg(88).arg(55)));
    // The minimum width was measured on "about 88 h 55 min left" in the language active now, so
    // translators should be installed before setupUi() runs.
    progressLayout->addWidget(m_labelTimeLeft);
    verticalLayout->addLayout(progressLayout);

    window->setCentralWidget(centralWidget);
    progressBar->raise();
    propSheet->raise();

    m_labelPath->setBuddy(m_editPath);
    m_labelNewSoftware->setBuddy(m_editPath);

    // Each call puts the second widget right after the first, so the calls must follow the chain:
    // open, import, export, tab sheet, path, update, delete. Both widgets must share a window,
    // which holds only after addTab() has adopted the pages.
    QWidget::setTabOrder(m_btnOpen, m_btnDownload);
    QWidget::setTabOrder(m_btnDownload, m_btnUpload);
    QWidget::setTabOrder(m_btnUpload, propSheet);
    QWidget::setTabOrder(propSheet, m_editPath);
    QWidget::setTabOrder(m_editPath, m_btnUpdate);
    QWidget::setTabOrder(m_btnUpdate, m_btnDelete);

    retranslateUi(window);

    // The cast gives null for any other QMainWindow, so the form can also be built in a plain
    // window, with these buttons left unconnected.
    if (KestrovaQT* owner = qobject_cast<KestrovaQT*>(window))
    {
        QObject::connect(m_btnOpen, &QPushButton::clicked, owner, &KestrovaQT::OnOpenFirmwareFile);
        QObject::connect(m_btnUpdate, &QPushButton::clicked, owner, &KestrovaQT::OnUpdateFirmware);
        // The slot must cope with row -1, which Qt sends when the list has no current item, for
        // example after it is cleared.
        QObject::connect(m_lstSong, &QListWidget::currentRowChanged, owner,
                         &KestrovaQT::currentRowChanged);
        QObject::connect(m_btnUpload, &QPushButton::clicked, owner, &KestrovaQT::OnUploadSong);
        QObject::connect(m_btnDownload, &QPushButton::clicked, owner, &KestrovaQT::OnDownloadSong);
        QObject::connect(m_btnDelete, &QPushButton::clicked, owner, &KestrovaQT::OnDeleteSong);
        // clicked, unlike toggled, is not sent when code calls setChecked(), so only a user's
        // click reaches the slot.
        QObject::connect(m_btnSelLocal, &QCheckBox::clicked, owner, &KestrovaQT::OnSelectLocalFile);
    }

    propSheet->setCurrentIndex(0);
    // Connects slots of the window named on_<object name>_<signal>, so it needs the object names
    // set above. The slots connected by hand do not follow that pattern and are not connected
    // twice.
    QMetaObject::connectSlotsByName(window);
}

// Sets texts only, so it can be called again after a language change, but not before setupUi() has
// made the widgets. The pedal label, the time-left label and the firmware list's entries are not
// touched.
void Ui_KestrovaQTClass::retranslateUi(QMainWindow* window)
{
    window->setWindowTitle(QCoreApplication::translate("KestrovaQTClass", "KestrovaQT", nullptr));
    label->setText(QCoreApplication::translate("KestrovaQTClass", "Song List", nullptr));
    groupBox->setTitle(QCoreApplication::translate("KestrovaQTClass", "Edit Song", nullptr));
#ifndef QT_NO_TOOLTIP
    m_btnUpload->setToolTip(QCoreApplication::translate(
        "KestrovaQTClass", "Export the selected song as a wav file", nullptr));
#endif
    // The source text, blanks included, is the lookup key together with the context
    // "KestrovaQTClass". Changing either loses the translation until the catalogue is updated, and
    // the source text is shown instead.
    m_btnUpload->setText(QCoreApplication::translate("KestrovaQTClass", " Export      ", nullptr));
#ifndef QT_NO_TOOLTIP
    m_btnDownload->setToolTip(QCoreApplication::translate(
        "KestrovaQTClass", "Import a wav file to the selected song", nullptr));
#endif
    m_btnDownload->setText(
        QCoreApplication::translate("KestrovaQTClass", " Import      ", nullptr));
#ifndef QT_NO_TOOLTIP
    m_btnDelete->setToolTip(
        QCoreApplication::translate("KestrovaQTClass", "Delte the selected song", nullptr));
#endif
    m_btnDelete->setText(QCoreApplication::translate("KestrovaQTClass", " Delete      ", nullptr));
    // Looking the tab up by page keeps this right if the tabs are reordered.
    propSheet->setTabText(propSheet->indexOf(song),
                          QCoreApplication::translate("KestrovaQTClass", "Song Edit", nullptr));
    groupBox_2->setTitle(QCoreApplication::translate("KestrovaQTClass", "Firmware File", nullptr));
    m_labelPath->setText(QCoreApplication::translate("KestrovaQTClass", "Path", nullptr));
#ifndef QT_NO_TOOLTIP
    m_btnOpen->setToolTip(
        QCoreApplication::translate("KestrovaQTClass", "Open a firmware file", nullptr));
#endif
    // No text, so the button shows just its picture.
    m_btnOpen->setText(QString());
    m_btnSelLocal->setText(
        QCoreApplication::translate("KestrovaQTClass", "Select local file for updating", nullptr));
    m_labelNewSoftware->setText(
        QCoreApplication::translate("KestrovaQTClass", "Firmware list", nullptr));
#ifndef QT_NO_TOOLTIP
    m_btnUpdate->setToolTip(QString());
#endif
    m_btnUpdate->setText(QCoreApplication::translate("KestrovaQTClass", "  Update     ", nullptr));
    propSheet->setTabText(
        propSheet->indexOf(m_tabFirmwareUpdate),
        QCoreApplication::translate("KestrovaQTClass", "Firmware Update", nullptr));
}
