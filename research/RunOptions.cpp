#include "research/RunOptions.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

#include "analysis/PoreConnectivity.h"
#include "analysis/TracerWalk.h"
#include "core/FixedFormat.h"
#include "core/Lattice.h"
#include "core/WalkMoves.h"
#include "research/ResearchRun.h"
#include "research/SharedRun.h"

namespace {

using L = RunLimits;

struct NamedRange {
    std::string_view option;
    IntegerRange range;
};

// The whole-number settings and what each accepts, by the option that sets it.
constexpr NamedRange SettingRanges[] = {
    {"--rows", {L::MinRows, L::MaxRows}},
    {"--columns", {L::MinColumns, L::MaxColumns, L::ColumnStep}},
    {"--layers", {L::MinLayers, L::MaxLayers}},
    {"--moves", {L::MinMoves, L::MaxMoves}},
    {"--ions", {L::MinIons, L::MaxPercent}},
    {"--porosity", {0, L::MaxPercent}},
    {"--ticks", {0, L::MaxTicks}},
    {"--seed", {0, L::MaxSeed}},
    {"--walk-seed", {0, L::MaxSeed}},
    {"--raw-size", {1, L::MaxLayers}},
    {"--threshold", {0, L::MaxThreshold}},
    {"--replicas", {L::MinReplicas, L::MaxReplicas}},
    {"--walkers", {L::WalkerStep, L::MaxWalkers, L::WalkerStep}},
    {"--subvolumes", {L::MinSubvolumes, L::MaxSubvolumes}},
    {"--jobs", {L::MinJobs, L::MaxJobs}},
    {"--window", {0, L::MaxPercent}},
    {"--field-replica", {0, L::MaxReplicas - 1}},
};

std::int64_t LatticeCells(const SimSettings& p) {
    return std::int64_t{p.rows} * p.columns * p.layers;
}

std::string SizeText(const SimSettings& p) {
    return std::to_string(p.rows) + " × " + std::to_string(p.columns) + " × " +
           std::to_string(p.layers);
}

// "6,5 Gio" or "420 Mio".
std::string BytesText(std::int64_t bytes) {
    constexpr double Mebibyte = 1024.0 * 1024.0;
    constexpr double Gibibyte = 1024.0 * Mebibyte;
    const auto value = static_cast<double>(bytes);
    return value < Gibibyte ? FrenchDecimal(value / Mebibyte, 0) + " Mio"
                            : FrenchDecimal(value / Gibibyte, 1) + " Gio";
}

// Whether a lattice of the run ticks: a plain run unless --ticks 0, a research run unless
// --walk none or --ticks 0.
bool Walks(const RunOptions& o) {
    return o.walk == WalkKind::Breakthrough && o.ticks.value_or(1) != 0;
}

// The bytes of one lattice of the run at point settings p (see PlannedBytes), whose tracers walk
// the lattice of settings walked, their share of them on each of the options' ranks.
std::int64_t LatticeBytes(const RunOptions& o, const SimSettings& p, int jobs,
                          const SimSettings& walked) {
    std::int64_t bytes = CLattice::GridCellsFor(p.rows, p.columns, p.layers);
    const bool partialPhases = HasPartialPhase(o.phaseRule.phases) ||
                               (o.specimen && HasPartialPhase(o.specimen->Phases()));
    if (Walks(o)) {
        const std::int64_t expected = ComputeRunScale(p).expectedSamples;
        const std::int64_t samples =
            o.ticks ? std::min(expected, (*o.ticks + TicksPerSample - 1) / TicksPerSample)
                    : expected;
        bytes += static_cast<std::int64_t>(sizeof(std::int32_t)) * (LatticeCells(p) + samples);
        if (partialPhases) {
            // The walk's phases: a byte a grid cell (CLattice::GivePhases).
            bytes += CLattice::GridCellsFor(p.rows, p.columns, p.layers);
        }
    }
    if (o.generator) {
        // The drawn specimen, a bit a cell, a page of levels, and the field's filtered planes.
        const std::int64_t plane = std::int64_t{p.rows} * SpecimenThickness(p.columns);
        const std::int64_t planes =
            o.generator->kind == GeneratorKind::Field
                ? std::min<std::int64_t>(
                      p.layers, 8 * static_cast<std::int64_t>(o.generator->correlation) + 1)
                : 0;
        bytes += plane * p.layers / 8 + plane + 4 * planes * plane;
    }
    if (o.generator && o.generator->kind == GeneratorKind::Concrete) {
        bytes += std::int64_t{p.rows} * SpecimenThickness(p.columns) * p.layers;  // its phases
    }
    if (o.walk == WalkKind::Tracer) {
        bytes += TracerWalk::PlannedBytes(walked.rows, walked.columns, walked.layers,
                                          o.walkers.value_or(RunLimits::DefaultWalkers), o.ranks);
    }
    std::int64_t check = PoreConnectivity::PlannedBytes(p.rows, p.columns, p.layers, jobs);
    if (o.reference) {
        const double specimenCells =
            static_cast<double>(p.rows) * p.layers * SpecimenThickness(p.columns);
        // Through phases each unknown keeps its kind of diffusivity too, a byte.
        const double perPore = ReferenceBudget::BytesPerPoreCell + (partialPhases ? 1.0 : 0.0);
        const double reference =
            perPore * specimenCells * p.PorosityFraction() +
            ReferenceBudget::BytesPerCell * static_cast<double>(LatticeCells(p));
        check = std::max(check, static_cast<std::int64_t>(std::ceil(reference)));
    }
    return bytes + check;
}

// The lattices a run builds at once.
std::int64_t LatticesAtOnce(const RunOptions& o, int jobs) {
    // Ranks that share each lattice run the replicas one after the other.
    if (!o.Research() || o.ranks > 1) {
        return 1;
    }
    const std::int64_t tasks = o.point ? std::int64_t{o.replicas.value_or(1)}
                                       : std::int64_t{PointCount(o.sweep)} * o.replicas.value_or(1);
    return std::max<std::int64_t>(1, std::min<std::int64_t>(jobs, tasks));
}

// The bytes of one rank's share of a lattice of the run at point settings p shared between the
// options' ranks: its slab, halos included, and the whole lattice that a random lattice is drawn
// into, or that a tracer walk crosses, a byte a cell.
std::int64_t RankBytes(const RunOptions& o, const SimSettings& p, int jobs) {
    if (o.ranks <= 1) {
        return LatticeBytes(o, p, jobs, p);
    }
    SimSettings slab = p;
    slab.layers = MostSlots(p, o.sides, o.ranks);
    std::int64_t bytes = LatticeBytes(o, slab, jobs, p);
    // A random lattice is drawn whole; a tracer's lattice is its own copy (TracerWalk).
    if (o.specimenPath.empty() || o.walk == WalkKind::Tracer) {
        bytes += CLattice::GridCellsFor(p.rows, p.columns, p.layers);
    }
    // The coarse grid every rank holds whole: a float a cell for its diagonal, its correction,
    // its load and each forward move's link.
    if (const std::optional<SlabPlan> slabs = LatticeSlabs(p, o.sides, o.ranks);
        slabs && o.reference) {
        bytes +=
            slabs->WholeGridCells() * static_cast<std::int64_t>(sizeof(float)) * (3 + p.moves / 2);
    }
    return bytes;
}

}  // namespace

std::int64_t PlannedBytes(const RunOptions& o) {
    const int jobs = o.jobs.value_or(AvailableCores());
    std::int64_t largest = 0;
    for (int point = 0; point < PointCount(o.sweep); ++point) {
        largest = std::max(largest, RankBytes(o, PointSettings(o.settings, o.sweep, point), jobs));
    }
    return largest * LatticesAtOnce(o, jobs);
}

std::int64_t MachineBytes(int sharers) {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    std::int64_t bytes = pages > 0 && pageSize > 0
                             ? std::int64_t{pages} * pageSize / std::max(1, sharers)
                             : std::numeric_limits<std::int64_t>::max();
    if (rlimit limit{}; ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        bytes = std::min<std::int64_t>(bytes, static_cast<std::int64_t>(limit.rlim_cur));
    }
    return bytes;
}

std::string MemoryRefusal(const RunOptions& o, std::int64_t machineBytes) {
    const std::int64_t needed = PlannedBytes(o);
    if (needed <= machineBytes) {
        return "";
    }
    const std::int64_t atOnce = LatticesAtOnce(o, o.jobs.value_or(AvailableCores()));
    return "le réseau de " + SizeText(o.settings) + " cellules demande " + BytesText(needed) +
           " de mémoire" +
           (atOnce > 1 ? " (" + std::to_string(atOnce) + " réseaux à la fois, voir --jobs)"
                       : std::string()) +
           ", la machine n'en a que " + BytesText(machineBytes) +
           (o.ranksOnNode > 1 ? " pour chacun des " + std::to_string(o.ranksOnNode) +
                                    " processus MPI qu'elle porte"
                              : std::string());
}

bool AdmitsPositive(double value, double high) {
    return std::isfinite(value) && value > 0.0 && value <= high;
}

std::string IntegerRange::Text() const {
    return std::to_string(low) + " à " + std::to_string(high);
}

IntegerRange SettingRange(std::string_view option) {
    const auto* found = std::find_if(std::begin(SettingRanges), std::end(SettingRanges),
                                     [option](const NamedRange& r) { return r.option == option; });
    return found != std::end(SettingRanges) ? found->range : IntegerRange{};
}

std::string LatticeRefusal(const RunOptions& o, std::optional<std::int64_t> machineBytes) {
    const int lastPoint = PointCount(o.sweep) - 1;
    if (const int first = PointSettings(o.settings, o.sweep, 0).layers,
        last = PointSettings(o.settings, o.sweep, lastPoint).layers;
        first == 1 && last > 1) {
        return "--sweep layers : de 1 couche à " + std::to_string(last) +
               ", aucun voisinage ne convient aux deux (" + std::string(MoveCountsText) +
               ") ; balayez à partir de 2 couches";
    }
    for (int point = 0; point <= lastPoint; ++point) {
        const SimSettings p = PointSettings(o.settings, o.sweep, point);
        if (!IsMoveCount(p.moves, p.layers)) {
            return "--moves : " + std::to_string(p.moves) +
                   (p.layers == 1 ? " ne s'applique pas à un réseau d'une couche (4 ou 8)"
                                  : " ne s'applique pas à un réseau de plusieurs couches "
                                    "(6 ou 26)");
        }
        if (SharedSlabs(o) && p.layers > 1) {
            SimSettings slab = p;
            slab.layers = MostSlots(p, o.sides, o.ranks);
            if (LatticeCells(slab) > L::MaxCells) {
                return "la tranche de " + SizeText(slab) + " cellules d'un des " +
                       std::to_string(o.ranks) + " processus MPI dépasse la limite de " +
                       std::to_string(L::MaxCells) +
                       " cellules (1024³) : partagez le volume entre plus de processus";
            }
        } else if (LatticeCells(p) > L::MaxCells) {
            return "le réseau de " + SizeText(p) + " cellules dépasse la limite de " +
                   std::to_string(L::MaxCells) + " cellules (1024³)";
        }
    }
    if (std::string refusal = MemoryRefusal(o, machineBytes.value_or(MachineBytes(o.ranksOnNode)));
        !refusal.empty()) {
        return refusal;
    }
    if (o.settings.layers > 1 && !o.bmpPath.empty()) {
        return "--bmp ne s'applique qu'à un réseau d'une couche : l'image est celle du "
               "réseau plan du programme de bureau";
    }
    return "";
}

SpecimenLimits LatticeSpecimenLimits(std::int64_t maxCells) {
    const IntegerRange rows = SettingRange("--rows");
    const IntegerRange columns = SettingRange("--columns");
    const IntegerRange layers = SettingRange("--layers");
    return {static_cast<int>(rows.low),
            static_cast<int>(rows.high),
            static_cast<int>(columns.low) - FirstSpecimenColumn,
            static_cast<int>(columns.high) - FirstSpecimenColumn,
            static_cast<int>(layers.high),
            maxCells};
}

bool SharedSlabs(const RunOptions& o) {
    return o.ranks > 1 && !o.specimenPath.empty() && o.walk != WalkKind::Tracer;
}
