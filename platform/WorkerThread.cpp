#include "platform/WorkerThread.h"

#include <sys/prctl.h>

CWorkerThread::CWorkerThread(Procedure procedure) {
    thread = std::thread([this, procedure = std::move(procedure)] {
        // Linux lets a sleep of this thread end up to 50 us late by default, half a percent of
        // the 10 ms pace; the worker's sleeps are its pace, so they end on time.
        prctl(PR_SET_TIMERSLACK, 1UL);
        WaitAtGate();
        result = procedure(*this);
    });
}

CWorkerThread::~CWorkerThread() {
    if (thread.joinable()) {
        Release();
        thread.join();
    }
}

void CWorkerThread::Resume() {
    {
        const std::lock_guard guard(gateMutex);
        open = true;
    }
    gateChanged.notify_all();
}

void CWorkerThread::Suspend() {
    const std::lock_guard guard(gateMutex);
    open = false;
}

void CWorkerThread::Release() {
    {
        const std::lock_guard guard(gateMutex);
        released = true;
    }
    gateChanged.notify_all();
}

int CWorkerThread::Join() {
    if (thread.joinable()) {
        thread.join();
    }
    return result;
}

void CWorkerThread::Sleep(std::chrono::milliseconds duration) {
    std::unique_lock guard(gateMutex);
    gateChanged.wait_for(guard, duration, [this] { return released; });
}

void CWorkerThread::PauseThenLock(std::unique_lock<std::recursive_mutex>& lock) {
    for (;;) {
        WaitAtGate();
        lock.lock();
        if (!IsSuspended()) {
            return;
        }
        lock.unlock();
    }
}

void CWorkerThread::WaitAtGate() {
    std::unique_lock guard(gateMutex);
    gateChanged.wait(guard, [this] { return open || released; });
}

bool CWorkerThread::IsSuspended() {
    const std::lock_guard guard(gateMutex);
    return !open && !released;
}
