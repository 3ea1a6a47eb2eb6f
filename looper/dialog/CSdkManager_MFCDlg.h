// Zuvivi's dialog: the Export and Import picture buttons over a background picture, the
// progress bar, the About box; identifies the pedal at start and on volume arrival and
// removal, checks its firmware (offering an update only with a carried image that is
// signed by the release key for this model and has the right size), and hands transfers
// to the worker.
//
// Ownership: owns the device and the worker; the worker is stopped (a running transfer is
// cancelled before its next block) before the device goes, on close and in the destructor.
// Uses, not owns, the storage access and the prompts. Thread: GUI thread; the worker's
// signals arrive queued. Failures are shown through the prompts; nothing throws.
#pragma once

#include "device/CMassStorageDevice.h"
#include "transfer/CTransferWorker.h"

#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <QTimer>

#include <memory>

class CPictureButton;
class CZuviviPrompt;
class QLabel;
class QProgressBar;

class CSdkManager_MFCDlg : public QDialog
{
    Q_OBJECT
public:
    enum EControlId
    {
        IDC_EXPORT = 1000,
        IDC_IMPORT = 1001,
        IDC_PROGRESS = 1002
    };

    CSdkManager_MFCDlg(CStorageAccess& access, CZuviviPrompt& prompt, QWidget* parent = nullptr);
    ~CSdkManager_MFCDlg() override;

    CPictureButton* export_button() const { return m_btnExport; }
    CPictureButton* import_button() const { return m_btnImport; }
    QProgressBar* progress_bar() const { return m_prgTransfer; }
    QLabel* no_pedal_label() const { return m_lblNoPedal; }
    const std::string& device_path() const { return m_strDevicePath; }
    uint8_t model() const { return m_nModel; }
    bool busy() const { return m_bBusy; }
    // Null while no pedal is open.
    CTransferWorker* transfer_worker() const { return m_pWorker.get(); }

public slots:
    void OnExportClicked();
    void OnImportClicked();
    void OnAbout();
    // Reads the volume changes the storage access has seen since the last call.
    void OnPollDevices();
    void OnDeviceChange(int change);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    using NativeResult = qintptr;
#else
    using NativeResult = long;
#endif
    bool nativeEvent(const QByteArray& eventType, void* message, NativeResult* result) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void OnSetPos(int position);
    void OnTransferMessage(const QString& text);
    void OnEnableButtons(bool enabled);
    void OnTransferFinished(bool complete);

private:
    void build_controls();
    bool identify();
    bool firmware_check();
    void set_buttons(bool enabled);
    void start_transfer(int request);
    void shut_down();

    CStorageAccess& m_access;
    CZuviviPrompt& m_prompt;
    std::unique_ptr<CMassStorageDevice> m_pDevice;
    std::unique_ptr<CTransferWorker> m_pWorker;
    std::string m_strDevicePath;
    QString m_strExportPath;
    QString m_strImportPath;
    uint8_t m_nModel = 0;
    uint16_t m_nFirmwareVersion = 0;
    bool m_bBusy = false;          // a job was handed to the worker and has not finished
    bool m_bChangePending = false; // a volume change came during a transfer
    bool m_bSystemMenu = false;

    QIcon m_icon;
    QPixmap m_pixBackground;
    CPictureButton* m_btnExport = nullptr;
    CPictureButton* m_btnImport = nullptr;
    QProgressBar* m_prgTransfer = nullptr;
    QLabel* m_lblNoPedal = nullptr;
    QTimer m_tmrDevices;
};
