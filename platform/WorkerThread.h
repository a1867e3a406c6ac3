#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A worker thread created suspended, with resume, pause and join.
//
// POSIX threads cannot be suspended from outside, so the pause is a gate that the worker passes
// at its own pause point (PauseThenLock). Suspend closes the gate, Resume opens it. The worker
// never stops inside its own work: a suspended worker waits at the gate holding no lock, and it
// is not waiting for one either.
class CWorkerThread {
  public:
    using Procedure = std::function<int(CWorkerThread& self)>;

    // Starts the thread with its gate closed: procedure begins once Resume first opens it.
    explicit CWorkerThread(Procedure procedure);
    // Releases the thread and waits for it, unless Join did so already.
    ~CWorkerThread();

    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // Opens the gate: a worker held at its pause point goes on.
    void Resume();
    // Closes the gate: the worker stops at its next pause point until Resume.
    void Suspend();
    // Opens the gate for good and cuts the sleep in progress short, so that a procedure that
    // watches its stop request reaches it without delay.
    void Release();
    // Waits until the procedure has returned and answers its result.
    int Join();

    // For the procedure: sleeps for duration, or less once Release was called.
    void Sleep(std::chrono::milliseconds duration);
    // For the procedure: waits at the gate while the thread is suspended, then takes lock. A
    // Suspend that comes while it waits for lock sends it back to the gate, so a suspended
    // thread never gets past this point.
    void PauseThenLock(std::unique_lock<std::recursive_mutex>& lock);

  private:
    void WaitAtGate();
    bool IsSuspended();

    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool open = false;
    bool released = false;
    int result = 0;
    std::thread thread;
};
