/*
 * Notices changes by counting the pedal's write and erase commands, not by comparing flash
 * contents. watch() takes the current count as its baseline and starts a one-second timer. A tick
 * that finds the window idle and the count moved calls save(), which writes the file and then
 * moves the baseline up.
 */
#include "app/demo/CFlashKeeper.h"

#include "app/KestrovaQT.h"
#include "virtual_pedal/CVirtualPedal.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimerEvent>

#include <cstdio>

CFlashKeeper::CFlashKeeper(CVirtualPedal* pedal, const QString& path)
    : m_pPedal(pedal), m_strPath(path)
{
}

QString CFlashKeeper::default_path()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           "/virtual-pedal.flash";
}

bool CFlashKeeper::load()
{
    if (!QFileInfo::exists(m_strPath))
        return false;
    if (!m_pPedal->load_flash(QFile::encodeName(m_strPath).toStdString()))
    {
        std::fprintf(stderr, "Cannot load the virtual pedal's flash from %s: %s\n",
                     qPrintable(m_strPath), m_pPedal->last_error().c_str());
        return false;
    }
    return true;
}

bool CFlashKeeper::save()
{
    // The file's folder may not exist yet, as on a first run, so it is made before save_flash()
    // gets the path.
    QDir().mkpath(QFileInfo(m_strPath).absolutePath());
    if (!m_pPedal->save_flash(QFile::encodeName(m_strPath).toStdString()))
    {
        std::fprintf(stderr, "Cannot save the virtual pedal's flash to %s: %s\n",
                     qPrintable(m_strPath), m_pPedal->last_error().c_str());
        return false;
    }
    // Moved only after a good save: a failure keeps the old count, so the next idle tick tries
    // again.
    m_nSavedAt = flash_commands();
    return true;
}

void CFlashKeeper::watch(KestrovaQT* window)
{
    m_pWindow = window;
    m_nSavedAt = flash_commands();
    // A second call replaces the window and the baseline but keeps the one running timer.
    if (m_nTimerId == 0)
        m_nTimerId = startTimer(1000);
}

unsigned long long CFlashKeeper::flash_commands() const
{
    return static_cast<unsigned long long>(m_pPedal->commands(CVirtualPedal::CMD_WRITE)) +
           m_pPedal->commands(CVirtualPedal::CMD_ERASE);
}

void CFlashKeeper::timerEvent(QTimerEvent* e)
{
    if (e->timerId() != m_nTimerId || !m_pWindow)
        return;
    // Only between operations: a half-written song is not worth a file.
    if (m_pWindow->work_state() != KestrovaQT::WS_IDLE)
        return;
    if (flash_commands() != m_nSavedAt)
        save();
}
