// Composing the frame of a steady-state lattice with its complete curve, beside the one block
// copy of the background that every composition starts with.

#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/WarmLattice.h"
#include "render/Scene.h"

namespace {

void BM_ComposeFrame(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const int columns = static_cast<int>(state.range(1));
    const CLattice& lattice = WarmLattice(rows, columns);
    CScene scene(BenchSettings(rows, columns));
    for (auto _ : state) {
        ComposeFrame(lattice, scene);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(scene.background.size()));
}

void BM_BackgroundCopy(benchmark::State& state) {
    CScene scene(BenchSettings(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    for (auto _ : state) {
        std::memcpy(scene.frame->Bits(), scene.background.data(), scene.background.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(scene.background.size()));
}

}  // namespace

BENCHMARK(BM_ComposeFrame)->ArgNames({"rows", "columns"})->Args({70, 80})->Args({100, 140});
BENCHMARK(BM_BackgroundCopy)->ArgNames({"rows", "columns"})->Args({70, 80})->Args({100, 140});
