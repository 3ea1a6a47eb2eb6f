// Keeps a virtual pedal's flash in a file between runs: loads it at start,
// saves it at exit and whenever the pedal's flash changed while the window
// is idle (after an import, a delete or a firmware update), so a crash or a
// killed process loses at most the work in progress.
//
// Ownership: refers to the pedal and the window, owns neither.
// Thread: GUI thread. Failure: a file that cannot be read leaves a blank
// pedal (reported on stderr); a failed save is reported on stderr.
#pragma once

#include <QObject>
#include <QString>

class CVirtualPedal;
class KestrovaQT;

class CFlashKeeper : public QObject
{
    Q_OBJECT

public:
    CFlashKeeper(CVirtualPedal* pedal, const QString& path);

    // Loads the file if there is one; true when the pedal now holds it.
    bool load();
    bool save();
    // Starts watching the pedal for flash changes made through window.
    void watch(KestrovaQT* window);

    static QString default_path();

protected:
    void timerEvent(QTimerEvent* e) override;

private:
    unsigned long long flash_commands() const;

    CVirtualPedal* m_pPedal;
    QString m_strPath;
    KestrovaQT* m_pWindow = nullptr;
    unsigned long long m_nSavedAt = 0;
    int m_nTimerId = 0;
};
