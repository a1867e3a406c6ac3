#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of threads that share the passes of one solve. A pass hands out [0, count) in
// chunks; which thread takes which chunk changes from run to run, so a pass whose result must
// not depend on the threads writes one value per index and leaves the sum to OrderedSum.
class WorkerPool {
  public:
    // threads in all, the calling thread among them; fewer than 1 is taken as 1, and fewer are
    // started when the system has no more to give.
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Calls work(first, last) on disjoint ranges covering [0, count), on every thread, and
    // returns once all are done. work must not throw.
    void ForEach(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work);
    // Calls task(index) for every index of [0, count), one index at a time on whichever thread
    // is free, for a pass of a few long tasks, which ForEach would leave to one thread.
    void ForEachTask(std::size_t count, const std::function<void(std::size_t)>& task);
    int Threads() const { return static_cast<int>(workers.size()) + 1; }

  private:
    void Run(std::size_t count, std::size_t chunkSize,
             const std::function<void(std::size_t, std::size_t)>& work);
    void Work();
    void TakeChunks();

    std::vector<std::thread> workers;
    std::mutex mutex;  // guards the four below; the chunks are handed out by next alone
    std::condition_variable started;
    std::condition_variable finished;
    std::size_t generation = 0;
    int busy = 0;
    bool stopping = false;
    const std::function<void(std::size_t, std::size_t)>* job = nullptr;
    std::size_t jobCount = 0;
    std::size_t chunk = 1;
    std::atomic<std::size_t> next{0};
};

// The sum of values in their order, whatever the threads that computed them.
double OrderedSum(const std::vector<double>& values);
