// Composing the frame of a steady-state lattice with its complete curve, beside the one block
// copy of the layer that every composition starts with.
//
// The composition and the copy run alternately in one loop and are timed apart: the copy then
// meets the cache state of the composition (the same layer and frame, just touched) and the
// same traffic from the machine's other work. Timed in a benchmark of its own, a 564 KB copy
// swings with that traffic, and the ratio with it. The time shown is the composition's;
// copy_us is the copy's, per_copy the ratio of the two.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include <vector>

#include "bench/WarmLattice.h"
#include "render/Scene.h"
#include "render/Stretch.h"

namespace {

void BM_ComposeFrame(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const int rows = static_cast<int>(state.range(0));
    const int columns = static_cast<int>(state.range(1));
    const CLattice& lattice = WarmLattice(rows, columns);
    CScene scene(BenchSettings(rows, columns));
    ComposeFrame(lattice, scene);
    std::chrono::duration<double> compose{};
    std::chrono::duration<double> copy{};
    for (auto _ : state) {
        const auto start = Clock::now();
        ComposeFrame(lattice, scene);
        benchmark::ClobberMemory();
        const auto composed = Clock::now();
        std::memcpy(scene.frame->Bits(), scene.frameLayer.data(), scene.frameLayer.size());
        benchmark::ClobberMemory();
        const auto copied = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(composed - start).count());
        compose += composed - start;
        copy += copied - composed;
    }
    state.counters["copy_us"] = copy.count() * 1e6 / static_cast<double>(state.iterations());
    state.counters["per_copy"] = compose / copy;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(scene.frameLayer.size()));
}

// The composed frame stretched onto a window-sized 0xffRRGGBB surface one pixel smaller, as the
// worker draws it each tick, against the 10 ms period of the fast pace. The desktop's own path,
// presentation included, is gui_surface_bench.
void BM_StretchFrame(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const int columns = static_cast<int>(state.range(1));
    CScene scene(BenchSettings(rows, columns));
    ComposeFrame(WarmLattice(rows, columns), scene);
    std::vector<std::uint32_t> surface(static_cast<std::size_t>(scene.width) *
                                       static_cast<std::size_t>(scene.height + 20));
    const Rgb32Raster raster{surface.data(), scene.width, scene.height + 20, scene.width};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        StretchNearest(*scene.frame, raster, 0, 0, scene.width - 1, scene.height - 1);
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["period_share"] =
        elapsed.count() / static_cast<double>(state.iterations()) / 0.010;
}

}  // namespace

BENCHMARK(BM_ComposeFrame)
    ->ArgNames({"rows", "columns"})
    ->Args({70, 80})
    ->Args({100, 140})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StretchFrame)
    ->ArgNames({"rows", "columns"})
    ->Args({70, 80})
    ->Args({100, 140})
    ->Unit(benchmark::kMicrosecond);
