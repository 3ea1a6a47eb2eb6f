// Kestrova's main window: keeps itself connected to a looper pedal, shows the
// connection in the title and the buttons, owns the work state that makes
// the long song and firmware operations safe to run on the GUI thread, and
// drives the progress bar from the progress events those operations post.
//
// Ownership: the window owns its device object, the song store, the working
// clip and the port-count polling thread; destroying the window stops and
// joins the thread. Thread: everything runs on the GUI thread except
// MIDI_DEVICE_DETECT_THREAD, which shares only two atomic flags with it.
// Failure: nothing throws; failures reach the user through CPrompt.
#pragma once

#include "KestrovaVersion.h"
#include "app/Ui_KestrovaQTClass.h"
#include "audio/CSongConvert.h"
#include "audio/CSongShaper.h"
#include "audio/CWave.h"
#include "device/CPedalFinder.h"
#include "device/CUSBConnect.h"
#include "firmware/CPackFile.h"
#include "library/SongLibraryTypes.h"
#include "song/CLooperSongData.h"
#include "util/CTimeLeft.h"

#include <QIcon>
#include <QMainWindow>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

class CAppUpdateOffer;
class CFirmwareUpdater;
class QCheckBox;
class CRestoreDialog;
struct SBackupManifest;
class CSlotNames;
class CSongCache;
class CSongLibrary;
class QDropEvent;
class QAbstractButton;
class QAction;
class QKeySequence;
class CLoopPlayer;
class QComboBox;
class QLabel;
class QMenu;
class QNetworkAccessManager;
class QPushButton;
class QNetworkReply;
class QTimer;
class QUrl;

// Body of the port-count polling thread: every 200 ms it counts the MIDI
// output ports and raises *changed when the count differs from the last one.
// Runs until *stop is raised. A MIDI system that cannot be opened counts as
// no ports and is tried again at the next poll.
void MIDI_DEVICE_DETECT_THREAD(std::atomic<bool>* changed, const std::atomic<bool>* stop);

// Runs work (reading and converting audio) on a worker thread while the
// window keeps repainting; its progress reaches receiver as progress events.
bool run_conversion_beside_gui(QObject* receiver,
                               const std::function<bool(const CSongConvert::Progress&)>& work);

class KestrovaQT : public QMainWindow
{
    Q_OBJECT

public:
    enum EWorkState
    {
        WS_UPLOAD_SONG = 0,
        WS_DOWNLOAD_SONG = 1,
        WS_UPDATE_FIRMWARE = 2,
        WS_IDLE = 3
    };

    // (data block index, start address of its first sector)
    using BlockOrderList = std::vector<std::pair<unsigned int, unsigned int>>;

    explicit KestrovaQT(QWidget* parent = nullptr);
    ~KestrovaQT() override;

    // The text the title starts with; also the running version.
    static const char* base_title() { return "Kestrova V" KESTROVA_VERSION; }

    // Connection loop
    void init_ctrls();
    void init_style_sheet();
    void fit_panel();
    void init_thread();
    void auto_connect();
    void OnDeviceConnectStatusChanged(int connected);
    void update_window_title();
    // Names the connected pedal's ports beside the song list.
    void update_pedal_label();
    void update_button_status();
    void update_edit_status();

    // Work states
    void begin_work_state(EWorkState state);
    void end_work_state();
    EWorkState work_state() const { return m_eWorkState; }

    // Song list
    void select_tree_item(int row);
    void load_data_from_device();
    void InitTreeFromMicData();
    void update_tree_name(int row);
    void report(ELooperActionResult result);

    // Firmware update and online services
    bool update_from_pack(const QString& path);
    bool order_blocks_by_address(BlockOrderList& out);
    bool erase_block_sectors(const QString& layoutPath, unsigned int size);
    bool write_block(const QString& layoutPath, const unsigned char* image, unsigned int size);
    unsigned int write_first_sector_last(EFlashType type, unsigned int start,
                                         unsigned int firstSectorSize, const unsigned char* image,
                                         unsigned int size);
    unsigned int get_version_from_file_name(const QString& name);
    void load_web_firmware_list();
    void init_online_update();

    // Partial restore: the back-up in folder, its songs picked in the dialog.
    void restore_some_songs(const QString& folder);

    // Beyond one song (KestrovaQTTransfer.cpp): every song to a back-up
    // folder, several files into consecutive slots, dropped files, Cancel.
    bool export_all_songs(const QString& folder);
    void import_files(const QStringList& files, int firstRow);
    // The song list's context menu; the caller owns it.
    QMenu* make_song_menu();

    // Copy, move and swap (KestrovaQTSlots.cpp): from the context menu or a
    // slot dragged onto another (Ctrl copies; otherwise a move onto an
    // empty slot, a swap onto a song).
    enum ESlotCommand
    {
        SLOT_COMMAND_COPY,
        SLOT_COMMAND_MOVE,
        SLOT_COMMAND_SWAP
    };
    void run_slot_command(ESlotCommand command, unsigned int source, unsigned int target);
    QPushButton* cancel_button() const { return m_btnCancel; }
    // Cancel of a firmware download, on the Firmware Update tab: shown only
    // while a web update downloads, never during the flash writes.
    QPushButton* cancel_download_button() const { return m_btnCancelDownload; }
    // "Back up all songs first" on the Firmware Update tab.
    QCheckBox* backup_first_box() const { return m_checkBackupFirst; }
    // Space on the song list: plays or stops the selected song.
    QAction* preview_action() const { return m_actionPreview; }
    // The clock of the time left beside the bar; tests drive their own.
    void set_time_left_clock(CTimeLeft::FClock clock);

    // Loop preview (KestrovaQTPreview.cpp). Space on the song list plays the
    // selected slot round and round, or stops it: from the library's cache
    // when it holds the slot's song, else read first (progress, Cancel).
    // A transfer stops it.
    bool preview_slot(int row);
    // Converts and shapes path on a worker thread exactly as an import
    // would, then plays the result: what the pedal will hold. quiet: a
    // file that cannot be played is passed over without a message (a file
    // only dragged across the list).
    bool preview_file(const QString& path, const SShapingOptions& shaping, bool quiet = false);
    void stop_preview();
    bool is_previewing() const;
    // The frame of the previewed song now playing; -1 when nothing plays.
    qint64 preview_position() const;
    // The slot playing; -1 for a file or nothing.
    int previewed_slot() const { return m_nPreviewSlot; }
    QComboBox* preview_output_box() const { return m_comPreviewOutput; }

    // Settings file
    QString read_config(const QString& key);
    void write_config(const QString& key, const QString& value);

    // For tests and the demo: the device object and the form.
    CUSBConnect* usb_connect() const { return m_pUsbConnect.get(); }
    // The port pair the pedal was found on (mode closed when none).
    const SPedalPort& connected_pedal() const { return m_connectedPedal; }
    Ui_KestrovaQTClass& form() { return ui; }

    // Folder of the update's temporary files, ending in "/": the
    // executable's folder unless a test points it elsewhere.
    QString app_folder() const;
    void set_app_folder(const QString& folder) { m_strAppFolder = folder; }

signals:
    // While a preview plays, several times a second: the frame now playing
    // of a song of frames, for a waveform's cursor.
    void preview_position_changed(qint64 frame, qint64 frames);
    void preview_started(int slot);
    void preview_stopped();

public slots:
    // Space: plays the selected slot, or stops what plays.
    void OnPreviewToggle();
    void OnOpenFirmwareFile();
    void OnUpdateFirmware();
    void OnDownloadFinished(QNetworkReply* reply);
    void OnSelectLocalFile(bool boSel);
    void OnUploadSong();
    void OnDownloadSong();
    void OnDeleteSong();
    void currentRowChanged(int currentRow);
    void OnCancelTransfer();
    void OnCancelDownload();
    void OnExportAllSongs();
    void OnImportIntoSlots();
    void OnSongContextMenu(const QPoint& pos);
    void OnTimeLeftTick();
    // F2 or the context menu: names the selected slot's song.
    void OnRenameSong();
    // The context menu: songs of a back-up folder, or of the song library,
    // picked into chosen slots.
    void OnRestoreSomeSongs();
    void OnPutLibrarySongs();
    // The language combo: saves the choice for the next start.
    void OnLanguageChosen(int index);

protected:
    void closeEvent(QCloseEvent* e) override;
    void customEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

    // The desktop's keyboard and browser, overridden by tests.
    virtual bool shift_held() const;
    virtual void open_url(const QUrl& url);
    // Runs the dialog that picks songs into slots; tests pick themselves.
    virtual bool run_restore_dialog(CRestoreDialog& dialog);

private:
    CFirmwareUpdater make_updater();
    void init_transfer_ctrls();
    void init_download_ctrls();
    // Check boxes and list boxes as high as the style draws them.
    void fit_controls();
    // Accessible names and descriptions, tab order and command shortcuts
    // (KestrovaQTAccess.cpp); after every control exists.
    void setup_accessibility();
    // A shortcut that presses button while it is on; scope limits it to a
    // page (null: the whole window).
    QAction* add_command_shortcut(QAbstractButton* button, const QKeySequence& key,
                                  QWidget* scope = nullptr);
    void init_language_ctrls();
    void OnDownloadBusy(bool busy);
    // False, after showing why once per run, when the server setting gives
    // an address the program will not fetch from.
    bool server_address_allowed(const QString& url);
    // After a stop: what the slot holds now, read again from the pedal.
    QString cancelled_import_text(unsigned int slot, bool hadSong);
    // Converts path and writes it into slot: false when the file was
    // refused (the reason shown), else result holds the store's answer.
    bool import_one(unsigned int slot, const QString& path, ELooperActionResult& result);
    void restore_backup(const QString& folder);
    // Back-up before a firmware update (KestrovaQTBackup.cpp): the box on
    // the firmware tab, checked when the pedal holds songs.
    void init_backup_first_box();
    void update_backup_first_box();
    // With the box checked: folder receives where to back up (empty when
    // no back-up is due). False when the user chose no folder.
    bool ask_backup_before_update(QString& folder);
    bool backup_before_update(const QString& folder);
    // Writes songs[k] into manifest.songs[k].slot after the overwrite
    // question, verifies them and keeps them in the library; from names
    // where they come from in that question.
    void restore_songs(const SBackupManifest& manifest, const QVector<QByteArray>& songs,
                       const QString& from);
    // Partial restore (KestrovaQTBackup.cpp): songs of a back-up or of the
    // song library picked into chosen slots.
    void add_restore_actions(QMenu* menu, bool enabled);
    void init_slot_ctrls();
    // "Copy to", "Move to" and "Swap with", each a submenu of the other slots.
    void add_slot_menus(QMenu* menu);
    // A drag of the list's own rows; false for anything else (files).
    bool slot_drag_event(QDropEvent* drop);
    // After a load: finishes a recorded move or swap a cut interrupted, and
    // asks which slot keeps a song two slots share with no record of why.
    void settle_interrupted_slots();
    void select_firmware_pack(const QString& path);
    void stop_detect_thread();
    // The time left beside the bar, for a song transfer's progress.
    void begin_time_left();
    void show_time_left(quint64 done, quint64 total);
    void end_time_left();
    // The song library and the slots' names, opened on first use; the
    // library's trouble is shown once and the list goes on without names.
    CSlotNames& slot_names();
    void show_library_error();
    void init_preview_ctrls();
    bool play_preview(std::vector<float> samples, unsigned channels, quint32 rate, int slot,
                      bool quiet = false);
    void OnPreviewTick();
    void OnPreviewOutputChosen(int index);

    Ui_KestrovaQTClass ui;
    std::unique_ptr<CUSBConnect> m_pUsbConnect;
    SPedalPort m_connectedPedal;
    SPedalIdentity m_sPedalIdentity; // which pedal of the library, once known
    QVector<QString> m_vecWebFirmwarePath;
    QNetworkAccessManager* m_pNetworkManager = nullptr;
    // The application update check; none where the package manager updates the program.
    CAppUpdateOffer* m_pAppOffer = nullptr;
    CPackFile m_packFile;
    CWave m_wave;
    CLooperSongData m_songData;
    EWorkState m_eWorkState = WS_IDLE;
    int m_nSelectedSong = -1;
    QIcon m_iconTone;
    QIcon m_iconToneNone;
    std::unique_ptr<std::thread> m_pDetectThread;
    std::atomic<bool> m_bPortCountChanged{false};
    std::atomic<bool> m_bStopDetect{false};
    int m_nTimerId = 0;
    // The MIDI system's failure is shown once per start, not at every scan.
    bool m_bMidiErrorShown = false;
    QString m_strAppFolder;
    QPushButton* m_btnCancel = nullptr;
    // Raised by Cancel or Esc; the song store stops before its next page.
    std::atomic<bool> m_bCancelTransfer{false};
    QPushButton* m_btnCancelDownload = nullptr;
    QAction* m_actionPreview = nullptr;
    bool m_bDownloadCancelled = false;
    QCheckBox* m_checkBackupFirst = nullptr;
    // The back-up before an update runs; the firmware tab's Cancel stops it.
    bool m_bBackingUpFirst = false;
    // A refused server address is told once, not after every reconnection.
    bool m_bServerRefusalShown = false;
    CTimeLeft m_timeLeft;
    quint64 m_uTimeLeftTotal = 0;
    // Moves the time left on while no progress comes.
    QTimer* m_pTimeLeftTick = nullptr;
    std::unique_ptr<CSongLibrary> m_pLibrary;
    std::unique_ptr<CSongCache> m_pSongCache;
    std::unique_ptr<CSlotNames> m_pSlotNames;
    void identify_pedal();
    QLabel* m_labelLanguage = nullptr;
    QComboBox* m_comLanguage = nullptr;
    // Songs import_one wrote, kept in the library after the next load:
    // (slot, SHA-256, bytes, file).
    struct SWritten
    {
        unsigned int slot;
        QByteArray sha256;
        quint32 bytes;
        QString file;
    };
    QVector<SWritten> m_vecWritten;
    // Loop preview.
    std::unique_ptr<CLoopPlayer> m_pPlayer;
    QTimer* m_pPreviewTick = nullptr;
    QTimer* m_pPreviewRelease = nullptr;
    QComboBox* m_comPreviewOutput = nullptr;
    int m_nPreviewSlot = -1;
    bool m_bPreviewBusy = false;
};
