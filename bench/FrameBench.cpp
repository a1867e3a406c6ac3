// Composing the frame of a steady-state lattice with its complete curve, beside the one block
// copy of the layer that every composition starts with.
//
// Both benchmarks run the composition and the copy alternately in one loop: the copy then meets
// the cache state of the composition (the same layer and frame, just touched) and the same
// traffic from the machine's other work. Timed apart, a 564 KB copy swings with that traffic,
// and the ratio with it. BM_ComposeFrame's per_copy counter is the ratio of the two within its
// own run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "bench/WarmLattice.h"
#include "render/Scene.h"

namespace {

struct Timings {
    double compose = 0;
    double copy = 0;
};

enum class Timed { Compose, Copy };

// One composition then one copy of the layer into the frame, each timed; the benchmark's timer
// runs over the one that timed names.
Timings ComposeThenCopy(const CLattice& lattice, CScene& scene, benchmark::State& state,
                        Timed timed) {
    using Clock = std::chrono::steady_clock;
    if (timed == Timed::Copy) {
        state.PauseTiming();
    }
    const auto start = Clock::now();
    ComposeFrame(lattice, scene);
    benchmark::ClobberMemory();
    const auto composed = Clock::now();
    if (timed == Timed::Copy) {
        state.ResumeTiming();
    } else {
        state.PauseTiming();
    }
    const auto copyStart = Clock::now();
    std::memcpy(scene.frame->Bits(), scene.frameLayer.data(), scene.frameLayer.size());
    benchmark::ClobberMemory();
    const auto copied = Clock::now();
    if (timed == Timed::Compose) {
        state.ResumeTiming();
    }
    return {std::chrono::duration<double>(composed - start).count(),
            std::chrono::duration<double>(copied - copyStart).count()};
}

// The benchmark's own timer runs over the operation it is named after only; the other runs
// with the timer paused. Both are timed on the steady clock as well, for per_copy.
void RunAlternately(benchmark::State& state, Timed timed) {
    const int rows = static_cast<int>(state.range(0));
    const int columns = static_cast<int>(state.range(1));
    const CLattice& lattice = WarmLattice(rows, columns);
    CScene scene(BenchSettings(rows, columns));
    ComposeFrame(lattice, scene);
    Timings total;
    for (auto _ : state) {
        const Timings once = ComposeThenCopy(lattice, scene, state, timed);
        total.compose += once.compose;
        total.copy += once.copy;
    }
    if (timed == Timed::Compose) {
        state.counters["per_copy"] = total.compose / total.copy;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(scene.frameLayer.size()));
}

void BM_ComposeFrame(benchmark::State& state) {
    RunAlternately(state, Timed::Compose);
}

void BM_BackgroundCopy(benchmark::State& state) {
    RunAlternately(state, Timed::Copy);
}

}  // namespace

BENCHMARK(BM_ComposeFrame)->ArgNames({"rows", "columns"})->Args({70, 80})->Args({100, 140});
BENCHMARK(BM_BackgroundCopy)->ArgNames({"rows", "columns"})->Args({70, 80})->Args({100, 140});
