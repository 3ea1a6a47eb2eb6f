/*
 * Runs song transfers on a thread of its own and reports them to the GUI one signal at a time.
 * request stores a job under m_mtxJob, TransferThreadProc copies and runs it, and send holds the
 * thread after each signal until handled() or stop(). The same condition variable wakes the thread
 * from both its waits, for a job and for handled().
 */
#include "transfer/CTransferWorker.h"

#include <chrono>

CTransferWorker::CTransferWorker(CMassStorageDevice& device, QObject* parent)
    : QObject(parent), m_device(device)
{
}

CTransferWorker::~CTransferWorker()
{
    stop();
}

void CTransferWorker::start()
{
    if (m_thread.joinable())
        return;
    m_bQuit = false;
    m_bCancel = false;
    m_thread = std::thread(&CTransferWorker::TransferThreadProc, this);
}

void CTransferWorker::stop()
{
    if (!m_thread.joinable())
        return;
    {
        // Set under the lock, so the worker cannot check m_bQuit, miss this change and then sleep
        // through the wake-up.
        std::lock_guard<std::mutex> lock(m_mtxJob);
        m_bCancel = true;
        m_bQuit = true;
    }
    m_cvWake.notify_all();
    if (m_fnStopping)
        m_fnStopping();
    m_thread.join();
}

bool CTransferWorker::request(const STransferJob& job)
{
    {
        std::lock_guard<std::mutex> lock(m_mtxJob);
        if (m_nWorkRequest.load() != WORK_NONE || m_bQuit)
            return false;
        m_job = job;
        m_nWorkRequest = job.request;
    }
    m_cvWake.notify_all();
    return true;
}

void CTransferWorker::handled()
{
    {
        std::lock_guard<std::mutex> lock(m_mtxJob);
        m_bAwaitHandled = false;
    }
    m_cvWake.notify_all();
}

void CTransferWorker::send(const std::function<void()>& emitSignal)
{
    std::unique_lock<std::mutex> lock(m_mtxJob);
    // Stopping: the dialog is closing and shows nothing more.
    if (m_bQuit)
        return;
    // Raised before the signal goes out: if handled() runs before the wait begins, the wait sees
    // the cleared flag and ends at once.
    m_bAwaitHandled = true;
    lock.unlock();
    emitSignal();
    lock.lock();
    m_cvWake.wait(lock, [this] { return !m_bAwaitHandled || m_bQuit; });
    m_bAwaitHandled = false;
}

void CTransferWorker::progress(int position)
{
    send([&] { emit SetPos(position); });
}

void CTransferWorker::message(const QString& text)
{
    send([&] { emit ShowMessage(text); });
}

void CTransferWorker::buttons(bool enabled)
{
    send([&] { emit EnableButtons(enabled); });
}

void CTransferWorker::TransferThreadProc()
{
    CSongTransfer transfer(m_device, *this, m_bCancel);
    std::unique_lock<std::mutex> lock(m_mtxJob);
    while (!m_bQuit)
    {
        if (m_nWorkRequest.load() == WORK_NONE)
        {
            // The 200 ms poll; a request or stop() wakes it early.
            m_cvWake.wait_for(lock, std::chrono::milliseconds(200));
            continue;
        }
        const STransferJob job = m_job;
        // Released for the whole transfer, because send, handled, request and stop all take this
        // mutex while it runs.
        lock.unlock();
        const bool complete = transfer.run(job);
        lock.lock();
        m_nWorkRequest = WORK_NONE;
        emit TransferFinished(complete);
    }
}
