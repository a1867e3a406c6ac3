// The generators on a 256³ volume, every page filled as quellane-batch generate writes them
// (without the TIFF encoding): a concrete meso-structure (aggregates of 4 to 32 cells at 40 %,
// ITZ 1), the Boolean model of spheres of radius 4 at porosity 50 %, and the Gaussian field of
// correlation length 3 at porosity 30 % on every core. Run
//     bench/generate-bench --benchmark_repetitions=3

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "generate/Microstructure.h"

namespace {

constexpr int Side = 256;

void Generate(benchmark::State& state, GeneratorRequest request) {
    request.width = Side;
    request.height = Side;
    request.pages = Side;
    request.threads = static_cast<int>(std::thread::hardware_concurrency());
    std::vector<std::uint8_t> page(std::size_t{Side} * Side);
    for (auto _ : state) {
        const auto generated = MakeMicrostructure(request);
        if (!generated->Prepare({}).empty()) {
            state.SkipWithError("not generated");
            return;
        }
        for (int k = 0; k < Side; ++k) {
            generated->FillPage(k, page.data());
        }
        benchmark::DoNotOptimize(generated->Counts().pore);
    }
}

GeneratorRequest Kind(GeneratorKind kind) {
    GeneratorRequest request;
    request.kind = kind;
    request.seed = 7;
    return request;
}

void Concrete256(benchmark::State& state) {
    GeneratorRequest request = Kind(GeneratorKind::Concrete);
    request.minDiameter = 4.0;
    request.maxDiameter = 32.0;
    request.fraction = 0.4;
    request.itz = 1.0;
    Generate(state, request);
}

void Boolean256(benchmark::State& state) {
    GeneratorRequest request = Kind(GeneratorKind::Boolean);
    request.radius = 4.0;
    request.porosity = 0.5;
    Generate(state, request);
}

void Field256(benchmark::State& state) {
    GeneratorRequest request = Kind(GeneratorKind::Field);
    request.correlation = 3.0;
    request.porosity = 0.3;
    Generate(state, request);
}

BENCHMARK(Concrete256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Boolean256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Field256)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
