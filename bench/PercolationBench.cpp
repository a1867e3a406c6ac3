// The percolation check on a 512³ random volume at porosity 50, 6 moves, on 1 and 15 threads,
// with the process's peak resident memory beside it. Run on a quiet machine:
//     bench/percolation-bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "analysis/PoreConnectivity.h"
#include "core/Lattice.h"
#include "core/Random.h"

namespace {

const CLattice& Volume512() {
    static const CLattice lattice = [] {
        SimSettings settings{512, 512, 40, 50};
        settings.layers = 512;
        settings.moves = 6;
        CLattice volume(settings, 0);
        SeedRandom(17);
        SeedLattice(volume, settings);
        return volume;
    }();
    return lattice;
}

double PeakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

void BM_Percolation512(benchmark::State& state) {
    const CLattice& lattice = Volume512();
    const double before = PeakResidentBytes();
    for (auto _ : state) {
        const PoreConnectivity pores(lattice, Sides::Walls, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(pores.Percolates());
    }
    state.counters["peakMiB"] = PeakResidentBytes() / (1024.0 * 1024.0);
    state.counters["peakBeyondLatticeMiB"] = (PeakResidentBytes() - before) / (1024.0 * 1024.0);
}
BENCHMARK(BM_Percolation512)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
