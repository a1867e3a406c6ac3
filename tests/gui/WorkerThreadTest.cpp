#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/WorkerThread.h"

namespace {

using namespace std::chrono_literals;

// Polls until done() holds; false after a generous limit that only a broken gate reaches.
template <typename Done>
bool Eventually(Done done) {
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A worker shaped like the simulation's: take the lock at the pause point, count a tick
// unless asked to stop, release the lock, sleep.
struct CountingWorker {
    std::recursive_mutex lock;
    std::atomic<int> ticks{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> sleeping{false};
    std::chrono::milliseconds pause{1};

    int Run(CWorkerThread& self) {
        std::unique_lock held(lock, std::defer_lock);
        self.PauseThenLock(held);
        while (!stop) {
            ++ticks;
            held.unlock();
            sleeping = true;
            self.Sleep(pause);
            sleeping = false;
            self.PauseThenLock(held);
        }
        return 5;
    }
};

TEST(WorkerThreadTest, CreatedSuspendedRunsNothingUntilResumed) {
    std::atomic<bool> started{false};
    CWorkerThread thread([&](CWorkerThread&) {
        started = true;
        return 3;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(started);
    thread.Resume();
    EXPECT_EQ(thread.Join(), 3);
    EXPECT_TRUE(started);
}

TEST(WorkerThreadTest, ReleaseEndsAThreadThatWasNeverResumed) {
    CountingWorker worker;
    CWorkerThread thread([&](CWorkerThread& self) { return worker.Run(self); });
    worker.stop = true;
    thread.Release();
    EXPECT_EQ(thread.Join(), 5);
    EXPECT_EQ(worker.ticks, 0);
}

TEST(WorkerThreadTest, ReleaseCutsASleepInProgressShort) {
    CountingWorker worker;
    worker.pause = std::chrono::hours(1);
    CWorkerThread thread([&](CWorkerThread& self) { return worker.Run(self); });
    thread.Resume();
    ASSERT_TRUE(Eventually([&] { return worker.sleeping.load(); }));
    worker.stop = true;
    thread.Release();
    // Without the cut the join would wait for the hour's sleep.
    EXPECT_EQ(thread.Join(), 5);
    EXPECT_EQ(worker.ticks, 1);
}

TEST(WorkerThreadTest, ReleaseEndsASuspendedThread) {
    CountingWorker worker;
    CWorkerThread thread([&](CWorkerThread& self) { return worker.Run(self); });
    thread.Resume();
    ASSERT_TRUE(Eventually([&] { return worker.ticks >= 2; }));
    {
        const std::lock_guard guard(worker.lock);
        thread.Suspend();
    }
    worker.stop = true;
    thread.Release();
    EXPECT_EQ(thread.Join(), 5);
}

TEST(WorkerThreadTest, SuspendedThreadTicksNoMoreUntilResumed) {
    CountingWorker worker;
    CWorkerThread thread([&](CWorkerThread& self) { return worker.Run(self); });
    thread.Resume();
    ASSERT_TRUE(Eventually([&] { return worker.ticks >= 2; }));
    int ticksWhenSuspended = 0;
    {
        const std::lock_guard guard(worker.lock);
        thread.Suspend();
        ticksWhenSuspended = worker.ticks;
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(worker.ticks, ticksWhenSuspended);
    // The suspended worker holds no lock and is not waiting for it.
    EXPECT_TRUE(worker.lock.try_lock());
    worker.lock.unlock();

    thread.Resume();
    EXPECT_TRUE(Eventually([&] { return worker.ticks > ticksWhenSuspended; }));
    worker.stop = true;
    thread.Release();
    thread.Join();
}

TEST(WorkerThreadTest, SuspendWhileTheWorkerWaitsForTheLockSendsItBackToTheGate) {
    CountingWorker worker;
    CWorkerThread thread([&](CWorkerThread& self) { return worker.Run(self); });
    {
        // The worker passes the open gate and waits for the lock held here; the pause comes
        // before it gets the lock.
        const std::lock_guard guard(worker.lock);
        thread.Resume();
        std::this_thread::sleep_for(20ms);
        thread.Suspend();
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(worker.ticks, 0);

    thread.Resume();
    EXPECT_TRUE(Eventually([&] { return worker.ticks > 0; }));
    worker.stop = true;
    thread.Release();
    thread.Join();
}

TEST(WorkerThreadTest, DestructorEndsAThreadLeftRunning) {
    CountingWorker worker;
    {
        CWorkerThread thread([&](CWorkerThread& self) { return worker.Run(self); });
        thread.Resume();
        ASSERT_TRUE(Eventually([&] { return worker.ticks >= 1; }));
        worker.stop = true;
    }
    EXPECT_GE(worker.ticks, 1);
}

}  // namespace
