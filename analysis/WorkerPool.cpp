#include "analysis/WorkerPool.h"

#include <algorithm>
#include <system_error>

namespace {

// Passes shorter than this run on the calling thread alone: waking the others costs more.
constexpr std::size_t SerialCount = 64;

}  // namespace

WorkerPool::WorkerPool(int threads) {
    for (int i = 1; i < threads; ++i) {
        try {
            workers.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            break;  // the system has no more threads to give: the passes share those there are
        }
    }
}

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    started.notify_all();
    for (std::thread& worker : workers) {
        worker.join();
    }
}

void WorkerPool::ForEach(std::size_t count,
                         const std::function<void(std::size_t, std::size_t)>& work) {
    if (workers.empty() || count < SerialCount) {
        if (count > 0) {
            work(0, count);
        }
        return;
    }
    // Several chunks a thread, so that a thread slowed by others on the machine is helped.
    Run(count, std::max<std::size_t>(1, count / (static_cast<std::size_t>(Threads()) * 8)), work);
}

void WorkerPool::ForEachTask(std::size_t count, const std::function<void(std::size_t)>& task) {
    Run(count, 1, [&task](std::size_t first, std::size_t last) {
        for (std::size_t index = first; index < last; ++index) {
            task(index);
        }
    });
}

void WorkerPool::Run(std::size_t count, std::size_t chunkSize,
                     const std::function<void(std::size_t, std::size_t)>& work) {
    {
        const std::lock_guard lock(mutex);
        job = &work;
        jobCount = count;
        chunk = chunkSize;
        next.store(0);
        busy = static_cast<int>(workers.size());
        ++generation;
    }
    started.notify_all();
    TakeChunks();
    std::unique_lock lock(mutex);
    finished.wait(lock, [this] { return busy == 0; });
    job = nullptr;
}

void WorkerPool::TakeChunks() {
    for (;;) {
        const std::size_t first = next.fetch_add(chunk);
        if (first >= jobCount) {
            return;
        }
        (*job)(first, std::min(jobCount, first + chunk));
    }
}

void WorkerPool::Work() {
    std::size_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex);
            started.wait(lock, [&] { return stopping || generation != seen; });
            if (stopping) {
                return;
            }
            seen = generation;
        }
        TakeChunks();
        {
            const std::lock_guard lock(mutex);
            --busy;
        }
        finished.notify_one();
    }
}

double OrderedSum(const std::vector<double>& values) {
    double sum = 0.0;
    for (const double value : values) {
        sum += value;
    }
    return sum;
}
