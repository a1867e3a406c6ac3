#pragma once

#include <thread>
#include <vector>

// Runs task(k) for every k from 0 to count - 1, each on a thread of its own, the last on the
// calling thread, and returns once every one has.
template <class Task>
void RunInParallel(int count, const Task& task) {
    std::vector<std::jthread> threads;
    threads.reserve(static_cast<std::size_t>(count > 1 ? count - 1 : 0));
    for (int k = 0; k + 1 < count; ++k) {
        threads.emplace_back([&task, k] { task(k); });
    }
    if (count > 0) {
        task(count - 1);
    }
}
