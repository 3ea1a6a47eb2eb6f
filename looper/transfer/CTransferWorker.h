// The transfer worker: one thread that waits for a work request (polled every 200 ms) and
// runs the transfer on the dialog's device. Progress, messages and the transfer buttons
// reach the dialog as queued signals (SetPos stands for the window message of that name),
// and the worker waits until the dialog has handled each one (it calls handled()), as a
// sent window message would: the buttons come back only once the "Receive Complete" box
// is closed. stop() ends that wait too, so it cannot deadlock with the GUI.
//
// Ownership: created by the dialog, which also owns the device; the dialog stops the worker
// before destroying the device. Thread: public methods on the GUI thread; signals are
// emitted on the worker thread. request() refuses (false) while a job is pending or running.
// The receiver of SetPos, ShowMessage and EnableButtons must call handled() after each.
#pragma once

#include "transfer/CSongTransfer.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

class CTransferWorker : public QObject, private CTransferListener
{
    Q_OBJECT
public:
    explicit CTransferWorker(CMassStorageDevice& device, QObject* parent = nullptr);
    ~CTransferWorker() override;

    void start();
    // Cancels a running transfer before its next block and waits for the thread to end.
    void stop();
    // Called by stop() once the cancel is raised, just before it waits (a test releases a
    // device it holds there).
    void set_stopping_hook(std::function<void()> hook) { m_fnStopping = std::move(hook); }

    bool request(const STransferJob& job);
    // The last SetPos, ShowMessage or EnableButtons has been handled; the worker goes on.
    void handled();
    // 0 none, 1 export, 2 import; back to 0 once the worker finished the job.
    int work_request() const { return m_nWorkRequest.load(); }

signals:
    void SetPos(int position);
    void ShowMessage(const QString& text);
    void EnableButtons(bool enabled);
    void TransferFinished(bool complete);

private:
    void TransferThreadProc();
    void progress(int position) override;
    void message(const QString& text) override;
    void buttons(bool enabled) override;
    // Emits through emitSignal and waits for handled() or stop().
    void send(const std::function<void()>& emitSignal);

    CMassStorageDevice& m_device;
    std::thread m_thread;
    std::atomic<int> m_nWorkRequest{WORK_NONE};
    std::atomic<bool> m_bCancel{false};
    std::atomic<bool> m_bQuit{false};
    bool m_bAwaitHandled = false; // guarded by m_mtxJob
    std::mutex m_mtxJob;
    std::condition_variable m_cvWake;
    STransferJob m_job;
    std::function<void()> m_fnStopping;
};
