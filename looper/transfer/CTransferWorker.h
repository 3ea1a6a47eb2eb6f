// The transfer worker: one thread that waits for a work request (polled every 200 ms) and
// runs the transfer on the dialog's device. Progress, messages and the transfer buttons
// reach the dialog as queued signals (SetPos stands for the window message of that name),
// so the worker never waits for the GUI and stop() can never deadlock with it.
//
// Ownership: created by the dialog, which also owns the device; the dialog stops the worker
// before destroying the device. Thread: public methods on the GUI thread; signals are
// emitted on the worker thread. request() refuses (false) while a job is pending or running.
#pragma once

#include "transfer/CSongTransfer.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class CTransferWorker : public QObject, private CTransferListener
{
    Q_OBJECT
public:
    explicit CTransferWorker(CMassStorageDevice& device, QObject* parent = nullptr);
    ~CTransferWorker() override;

    void start();
    // Cancels a running transfer before its next block and waits for the thread to end.
    void stop();

    bool request(const STransferJob& job);
    // 0 none, 1 export, 2 import; back to 0 once the worker finished the job.
    int work_request() const { return m_nWorkRequest.load(); }

signals:
    void SetPos(int position);
    void ShowMessage(const QString& text);
    void EnableButtons(bool enabled);
    void TransferFinished(bool complete);

private:
    void TransferThreadProc();
    void progress(int position) override { emit SetPos(position); }
    void message(const QString& text) override { emit ShowMessage(text); }
    void buttons(bool enabled) override { emit EnableButtons(enabled); }

    CMassStorageDevice& m_device;
    std::thread m_thread;
    std::atomic<int> m_nWorkRequest{WORK_NONE};
    std::atomic<bool> m_bCancel{false};
    std::atomic<bool> m_bQuit{false};
    std::mutex m_mtxJob;
    std::condition_variable m_cvWake;
    STransferJob m_job;
};
