#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/SlabExchange.h"

// Processes played by threads of one test: each rank a thread with its own SlabExchange, the
// messages between two ranks queued in order, as MPI keeps them, without a bound, so that a
// Shift never waits for its peer to receive.
class InProcessRanks {
  public:
    // Calls work(exchange) on ranks threads at once, one rank each, and rethrows the first
    // exception one of them threw once all are done (the others then stop at their next
    // message).
    static void Run(int ranks, const std::function<void(SlabExchange&)>& work) {
        InProcessRanks shared;
        std::vector<std::unique_ptr<Process>> exchanges;
        for (int rank = 0; rank < ranks; ++rank) {
            exchanges.push_back(std::make_unique<Process>(shared, rank, ranks));
        }
        std::exception_ptr firstFailure;
        std::vector<std::thread> threads;
        for (int rank = 0; rank < ranks; ++rank) {
            threads.emplace_back([&, rank] {
                try {
                    work(*exchanges[static_cast<std::size_t>(rank)]);
                } catch (...) {
                    shared.Abandon(firstFailure);
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        if (firstFailure) {
            std::rethrow_exception(firstFailure);
        }
    }

  private:
    class Process final : public SlabExchange {
      public:
        Process(InProcessRanks& owner, int rank, int ranks)
            : shared(owner), self(rank), all(ranks) {}
        int Rank() const override { return self; }
        int Ranks() const override { return all; }
        void Shift(int to, std::span<const std::byte> send, int from,
                   std::span<std::byte> receive) override {
            if (to >= 0) {
                shared.Post(self, to, send);
            }
            if (from >= 0) {
                shared.Take(from, self, receive);
            }
        }

      private:
        InProcessRanks& shared;
        int self;
        int all;
    };

    void Post(int from, int to, std::span<const std::byte> bytes) {
        const std::lock_guard lock(mutex);
        queues[{from, to}].emplace_back(bytes.begin(), bytes.end());
        arrived.notify_all();
    }
    void Take(int from, int to, std::span<std::byte> bytes) {
        std::unique_lock lock(mutex);
        auto& queue = queues[{from, to}];
        arrived.wait(lock, [&] { return !queue.empty() || abandoned; });
        if (queue.empty()) {
            throw std::runtime_error("another rank failed");
        }
        if (queue.front().size() != bytes.size()) {
            throw std::logic_error("a message of another size than the one received");
        }
        std::copy(queue.front().begin(), queue.front().end(), bytes.begin());
        queue.pop_front();
    }
    // Keeps the exception being handled in first, unless one came before it.
    void Abandon(std::exception_ptr& first) {
        const std::lock_guard lock(mutex);
        if (!abandoned) {
            first = std::current_exception();
        }
        abandoned = true;
        arrived.notify_all();
    }

    std::mutex mutex;
    std::condition_variable arrived;
    std::map<std::pair<int, int>, std::deque<std::vector<std::byte>>> queues;
    bool abandoned = false;
};
