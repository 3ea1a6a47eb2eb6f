// Zuvivi: exports the song of a mass-storage pedal to a WAV file and imports a WAV file
// into it. Takes no arguments; with no pedal attached it shows the dialog with its buttons off.
#include "device/CStorageAccess.h"
#include "dialog/CSdkManager_MFCDlg.h"
#include "dialog/CWidgetZuviviPrompt.h"
#include "dialog/ZuviviLanguage.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv)
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Sharp pictures on scaled screens (Qt 6 does both by itself).
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName("Zuvivi");
    install_zuvivi_translations(QLocale::system());
    std::unique_ptr<CStorageAccess> access(create_platform_storage_access());
    CWidgetZuviviPrompt prompt;
    CSdkManager_MFCDlg dialog(*access, prompt);
    dialog.exec();
    return 0;
}
