#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/Lattice.h"
#include "research/LatticeField.h"
#include "research/RunOptions.h"

// A finished headless run: its lattice as the last tick left it, and what the driver reports.
struct BatchResult {
    std::unique_ptr<CLattice> lattice;
    std::uint32_t seed = 0;
    std::int64_t ticks = 0;
    std::int64_t exits = 0;  // ions removed at the exit over all ticks run
    // With --field: the phase and the occupancy over the second half of the ticks, the default
    // window of a research run.
    std::optional<LatticeField> field;
};

// Called every TicksPerProgressReport ticks of the run, and at its end, with the ticks done so
// far.
using ProgressCallback = std::function<void(std::int64_t done)>;

// The ticks between two reports of a run's progress, a plain run's and a research replica's.
inline constexpr std::int64_t TicksPerProgressReport = 1024;

// The lattice's size (rows, columns, layers, and the moves of its layers unless --moves was
// given), and unless --porosity was given its nominal porosity (the image's own, rounded to a
// whole percent), taken from the specimen, which the run then uses. Answers why the run cannot
// use it (a --layers of another count, moves that do not fit its layers, a frame of a volume, a
// phase between solid and pore for a walk or reference that does not go through phases), or "".
// Shared between ranks, the specimen is this rank's window of the whole one's layers (share).
struct SpecimenShare {
    LayerWindow window;
    std::int64_t pores = 0;  // of the whole specimen
};
std::string UseSpecimen(RunOptions& options, Specimen specimen,
                        const std::optional<SpecimenShare>& share = std::nullopt);

// Seeds a lattice with seed (on the options' specimen if there is one), then ticks it as the
// desktop worker does, on a walk generator that starts from state 1 unless the options give a walk
// seed.
BatchResult RunBatch(const RunOptions& options, std::uint32_t seed,
                     const ProgressCallback& progress);

// The ticks the options ask for: --ticks, or the expected length of the run.
std::int64_t TicksToRun(const RunOptions& options);

// The frame composed from the lattice, as a 24-bit BMP file.
std::string FrameBmp(const CLattice& lattice, const SimSettings& settings);

// "Coefficient de diffusion : 0.253571", or a line saying there is no estimate yet.
std::string ResultLine(const BatchResult& result);

// The shortest decimal text that reads back as exactly value, "." as the decimal point.
std::string JsonNumber(double value);
// The same, or null when there is no value or it is not finite, which JSON cannot write.
std::string JsonNumberOrNull(std::optional<double> value);

// text as a JSON string: quotes, backslashes and control characters escaped, other bytes as
// they are.
std::string JsonString(std::string_view text);

// One JSON object with the run's settings, seeds and results.
std::string ResultJson(const RunOptions& options, const BatchResult& result);
