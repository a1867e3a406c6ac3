/*
 * Takes one headless run from its options to its printed results. UseSpecimen, when there is an
 * image, first rewrites the settings to suit it; RunBatch then seeds a lattice from those
 * settings, ticks it and hands it over inside a BatchResult. The remaining functions only read
 * that finished lattice and turn it into a BMP, a French line or a JSON object. The random
 * generator is global state, so the order of seeding, placement and walking decides the result.
 */
#include "research/BatchRun.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <sstream>

#include "analysis/OccupancyWindow.h"
#include "analysis/PoreConnectivity.h"
#include "research/FieldQuantities.h"
#include "research/RunLength.h"
#include "research/SharedRun.h"
#include "research/Subvolumes.h"

#include "core/FixedFormat.h"
#include "core/Random.h"
#include "core/WalkMoves.h"
#include "render/Scene.h"

// The shortest form of a double takes at most 24 characters, so 32 suffice. to_chars ignores the
// locale and writes no terminating zero, which is why the string ends at result.ptr.
std::string JsonNumber(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string JsonNumberOrNull(std::optional<double> value) {
    return value && std::isfinite(*value) ? JsonNumber(*value) : std::string("null");
}

std::string JsonString(std::string_view text) {
    std::string json = "\"";
    // Bytes are compared as unsigned: where char is signed, the bytes of an accented UTF-8 letter
    // would be negative and pass for control characters.
    for (const char ch : text) {
        if (ch == '"' || ch == '\\') {
            json += '\\';
            json += ch;
        } else if (static_cast<unsigned char>(ch) < 0x20) {
            constexpr char Hex[] = "0123456789abcdef";
            json += "\\u00";
            json += Hex[static_cast<unsigned char>(ch) >> 4];
            json += Hex[static_cast<unsigned char>(ch) & 15];
        } else {
            json += ch;
        }
    }
    return json + "\"";
}

// The expected length is computed from the settings, so a specimen must have been fitted to them
// first.
std::int64_t TicksToRun(const RunOptions& options) {
    return options.ticks.value_or(ExpectedTicks(options.settings));
}

// A refusal can come after the settings have been changed, so options must not be run once a
// message is returned.
std::string UseSpecimen(RunOptions& options, Specimen specimen,
                        const std::optional<SpecimenShare>& share) {
    if (options.subvolumes) {
        if (std::string refusal = SubvolumeRefusal(*options.subvolumes, specimen);
            !refusal.empty()) {
            return refusal;
        }
    }
    SimSettings& settings = options.settings;
    // A shared specimen holds only this rank's layers; the count of the whole one comes from the
    // window.
    const int layers = share ? share->window.layers : specimen.Layers();
    if (options.layersGiven && settings.layers != layers) {
        return "--layers " + std::to_string(settings.layers) + " alors que l'éprouvette a " +
               std::to_string(layers) + (layers == 1 ? " couche" : " couches");
    }
    // The layer count is set after the fit, so that a shared run keeps the whole specimen's count,
    // and the default moves are chosen from it.
    FitLatticeToSpecimen(settings, specimen);
    settings.layers = layers;
    settings.moves = options.moves.value_or(DefaultMoves(settings.layers));
    if (!options.porosityGiven) {
        // With 300 pores in 10 x 10 x 10 cells the porosity is 30 percent and the solid 70. The
        // product is 64-bit because a large volume has more cells than an int can count.
        const int percent = share ? PorosityPercentOf(share->pores, std::int64_t{specimen.Rows()} *
                                                                        specimen.Width() * layers)
                                  : specimen.PorosityPercent();
        options.settings.solidPercent = 100 - percent;
    }
    // After the porosity, which the memory plan of a reference counts the pore cells by.
    if (std::string refusal = LatticeRefusal(options); !refusal.empty()) {
        return refusal;
    }
    options.specimen = std::make_shared<const Specimen>(std::move(specimen));
    if (share) {
        options.specimenWindow = share->window;
    }
    return SharedRunRefusal(options);
}

BatchResult RunBatch(const RunOptions& options, std::uint32_t seed,
                     const ProgressCallback& progress) {
    BatchResult result;
    result.seed = seed;
    // The tick count comes before the lattice, whose constructor takes it.
    result.ticks = TicksToRun(options);
    result.lattice = std::make_unique<CLattice>(options.settings, result.ticks);

    // This seed governs the placement of solids and ions; the generator is seeded again before the
    // walk, so the walk's numbers do not depend on how many draws the placement used.
    SeedRandom(seed);
    if (options.specimen) {
        SeedLatticeOnSpecimen(*result.lattice, options.settings, *options.specimen);
        if (result.ticks > 0) {
            WalkThroughPhases(*result.lattice, *options.specimen);
        }
    } else {
        SeedLattice(*result.lattice, options.settings);
    }
    // The desktop worker's generator is never seeded: it starts as if seeded with 1.
    SeedRandom(options.walkSeed.value_or(1));

    const LengthWindow window(result.ticks, EstimateWindow{});
    std::optional<OccupancyWindow> occupancy;
    if (!options.fieldPath.empty()) {
        occupancy.emplace(window.First(), window.Last());
    }
    for (std::int64_t tick = 0; tick < result.ticks; ++tick) {
        result.exits +=
            RunTick(*result.lattice, options.settings.ionPercent, static_cast<int>(tick));
        if (occupancy) {
            // The window counts ticks done, so the state after the loop's tick 0 is observed as 1.
            occupancy->Observe(tick + 1, *result.lattice);
        }
        // A run of 2500 ticks reports 1024 and 2048 here and 2500 after the loop; one of 2048
        // reports its last count twice.
        if (progress && (tick + 1) % TicksPerProgressReport == 0) {
            progress(tick + 1);
        }
    }
    if (progress) {
        progress(result.ticks);
    }
    if (occupancy) {
        result.field = PhaseField(*result.lattice);
        result.field->occupancy = occupancy->Mean(*result.lattice);
    }
    return result;
}

std::string FrameBmp(const CLattice& lattice, const SimSettings& settings) {
    CScene scene(settings);
    ComposeFrame(lattice, scene);
    std::ostringstream bytes;
    // Memory running out while the bytes are copied is thrown, not a short file.
    bytes.exceptions(std::ios::badbit);
    scene.frame->WriteBmp(bytes);
    return bytes.str();
}

std::string ResultLine(const BatchResult& result) {
    const double coefficient = result.lattice->GetCoefficient();
    if (coefficient == NoEstimate) {
        return "Pas encore d'estimation du coefficient de diffusion (il faut au moins 31 "
               "échantillons, soit 901 pas).";
    }
    return "Coefficient de diffusion : " + FormatFixed6(coefficient);
}

std::string ResultJson(const RunOptions& options, const BatchResult& result) {
    const CLattice& lattice = *result.lattice;
    const SimSettings& s = options.settings;
    const double coefficient = lattice.GetCoefficient();
    std::string json = "{";
    json += "\"rows\":" + std::to_string(s.rows);
    json += ",\"columns\":" + std::to_string(s.columns);
    json += ",\"ionPercent\":" + std::to_string(s.ionPercent);
    json += ",\"solidPercent\":" + SolidPercentText(s);
    json += ",\"seed\":" + std::to_string(result.seed);
    json += ",\"walkSeed\":" +
            (options.walkSeed ? std::to_string(*options.walkSeed) : std::string("null"));
    json += ",\"ticks\":" + std::to_string(result.ticks);
    json += ",\"expectedSamples\":" + std::to_string(lattice.expectedSamples);
    json += ",\"fullScale\":" + std::to_string(lattice.fullScale);
    json += ",\"sampleCount\":" + std::to_string(lattice.series.sampleCount);
    json += ",\"exits\":" + std::to_string(result.exits);
    json += ",\"ions\":" + std::to_string(lattice.particleCount);
    json += ",\"layers\":" + std::to_string(s.layers);
    json += ",\"moves\":" + std::to_string(s.moves);
    // The sentinel becomes an empty optional, so that it is written as null and never enters the
    // ratios below as a number.
    const std::optional<double> estimate =
        coefficient == NoEstimate ? std::nullopt : std::optional(coefficient);
    json += ",\"coefficient\":" + JsonNumberOrNull(estimate);
    const Porosities porosities = MeasurePorosities(lattice, PoreConnectivity(lattice));
    json += ",\"realisedPorosity\":" + JsonNumberOrNull(porosities.realised);
    json += ",\"connectedPorosity\":" + JsonNumberOrNull(porosities.connected);
    // The free diffusivity depends on the moves, so lattices with different moves are each
    // compared with their own reference.
    const double d0 = FreeDiffusivity(s.moves);
    json += ",\"relativeDiffusivity\":" + JsonNumberOrNull(RelativeDiffusivity(estimate, d0));
    json += ",\"formationFactor\":" + JsonNumberOrNull(FormationFactor(estimate, d0));
    json += ",\"tortuosityFactor\":" +
            JsonNumberOrNull(TortuosityFactor(estimate, porosities.realised, d0));
    // The version is joined to the key as adjacent string literals, without passing through
    // JsonString.
    json += ",\"version\":\"" QUELLANE_VERSION "\"";
    json += "}";
    return json;
}
