// Reading a 1 GiB volume, 1024 pages of 1024 x 1024 voxels at porosity 50, as a TIFF stack and as
// a raw volume: the time and the peak resident memory of a process that does only that, against
// the specimen's own bit a voxel (128 MiB) and the lattice a research run seeds from it (1 GiB).
// Saving the specimen of a seeded 1024^3 lattice as --save-specimen does: the peak resident
// memory before the save (the lattice) and after it, which a page at a time leaves as it was.
// Run
//     bench/specimen-bench --benchmark_repetitions=3
// The files are written once into the temporary folder (about 1.4 GiB) and removed at the end.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/Lattice.h"
#include "core/Random.h"
#include "core/SimSettings.h"
#include "files/AtomicFile.h"
#include "specimen/Specimen.h"
#include "specimen/SpecimenFile.h"
#include "specimen/TiffFile.h"

namespace {

namespace fs = std::filesystem;

constexpr int Side = 1024;
constexpr std::size_t PageBytes = std::size_t{Side} * Side;

const fs::path Folder =
    fs::temp_directory_path() / ("quellane-specimen-bench-" + std::to_string(::getpid()));

// Page k of the volume: pore (255) or solid (0) at random, the same for every file.
void FillPage(int page, std::uint8_t* pixels) {
    std::mt19937_64 draw(static_cast<std::uint64_t>(page) + 1);
    for (std::size_t k = 0; k < PageBytes; k += 64) {
        const std::uint64_t bits = draw();
        for (std::size_t b = 0; b < 64; ++b) {
            pixels[k + b] = ((bits >> b) & 1) != 0 ? 255 : 0;
        }
    }
}

const fs::path& RawFile() {
    static const fs::path path = [] {
        fs::create_directories(Folder);
        const fs::path raw = Folder / "volume.raw";
        std::ofstream out(raw, std::ios::binary);
        std::vector<std::uint8_t> page(PageBytes);
        for (int k = 0; k < Side; ++k) {
            FillPage(k, page.data());
            out.write(reinterpret_cast<const char*>(page.data()),
                      static_cast<std::streamsize>(page.size()));
        }
        return raw;
    }();
    return path;
}

const fs::path& TiffFile() {
    static const fs::path path = [] {
        fs::create_directories(Folder);
        const fs::path tiff = Folder / "volume.tif";
        std::ofstream(tiff, std::ios::binary) << WriteGreyTiff(Side, Side, Side, FillPage);
        return tiff;
    }();
    return path;
}

struct ChildRun {
    double seconds = 0;
    double peakMiB = 0;
    bool read = false;
    double peakBeforeMiB = 0;
};

double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Runs work in a child process, so that its peak memory is the work's alone.
ChildRun InChild(const std::function<ChildRun()>& work) {
    int channel[2];
    if (pipe(channel) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const ChildRun run = work();
        const ssize_t written = write(channel[1], &run, sizeof run);
        _exit(written == sizeof run ? 0 : 1);
    }
    close(channel[1]);
    ChildRun run;
    if (read(channel[0], &run, sizeof run) != sizeof run) {
        run = {};
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return run;
}

// The volume read in a child process.
ChildRun ReadInChild(const fs::path& path, bool raw) {
    return InChild([&] {
        const SpecimenLimits limits = {1, 2048, 1, 2048, 2048, 0};
        const auto start = std::chrono::steady_clock::now();
        const SpecimenRead read =
            LoadSpecimen(path.string(), {}, FlowDirection::X, limits,
                         raw ? std::optional<RawSize>(RawSize{Side, Side, Side}) : std::nullopt);
        ChildRun run;
        run.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.peakMiB = PeakMiB();
        run.read = read.specimen && read.specimen->PorosityPercent() == 50;
        return run;
    });
}

void ReadVolume(benchmark::State& state, bool raw) {
    const fs::path& path = raw ? RawFile() : TiffFile();
    ChildRun last;
    for (auto _ : state) {
        last = ReadInChild(path, raw);
        if (!last.read) {
            state.SkipWithError("the volume was not read");
            return;
        }
        state.SetIterationTime(last.seconds);
    }
    state.counters["peak_MiB"] = last.peakMiB;
    state.counters["file_MiB"] = static_cast<double>(fs::file_size(path)) / (1 << 20);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(PageBytes) * Side);
}

void BM_ReadRawVolume1024(benchmark::State& state) {
    ReadVolume(state, true);
}
void BM_ReadTiffStack1024(benchmark::State& state) {
    ReadVolume(state, false);
}

// A 1024^3 lattice at porosity 50 seeded, then its specimen saved as --save-specimen saves it.
void BM_SaveTiffStack1024(benchmark::State& state) {
    const fs::path path = Folder / "saved.tif";
    fs::create_directories(Folder);
    ChildRun last;
    for (auto _ : state) {
        last = InChild([&] {
            SimSettings settings;
            SetDefaultSettings(settings);
            settings.rows = Side;
            settings.columns = Side;
            settings.layers = Side;
            settings.moves = 6;
            // No ticks: room for no samples, as a --ticks 0 run.
            CLattice lattice(settings, 0);
            SeedRandom(5);
            SeedLattice(lattice, settings);
            ChildRun run;
            run.peakBeforeMiB = PeakMiB();
            const auto start = std::chrono::steady_clock::now();
            run.read = AtomicFile(path.string()).Commit([&lattice](int fd) {
                ImageOutput file = ImageOutput::OfFile(fd);
                return WriteSpecimenImage(file, lattice);
            }) == AtomicFile::Result::Saved;
            run.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            run.peakMiB = PeakMiB();
            return run;
        });
        if (!last.read) {
            state.SkipWithError("the stack was not saved");
            return;
        }
        state.SetIterationTime(last.seconds);
    }
    state.counters["lattice_peak_MiB"] = last.peakBeforeMiB;
    state.counters["peak_MiB"] = last.peakMiB;
    state.counters["file_MiB"] = static_cast<double>(fs::file_size(path)) / (1 << 20);
}

BENCHMARK(BM_ReadRawVolume1024)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ReadTiffStack1024)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_SaveTiffStack1024)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(Folder);
    return 0;
}
