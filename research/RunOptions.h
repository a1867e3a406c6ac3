#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/Sides.h"
#include "core/SimSettings.h"
#include "generate/Microstructure.h"
#include "research/PlotStyle.h"
#include "research/SpecimenAxes.h"
#include "research/Sweep.h"
#include "specimen/SpecimenFile.h"

// What a research run's replicas walk: the breakthrough walk of the plain run; none (--walk
// none), the lattices and their percolation only (their references too with --reference); or
// tracers (--walk tracer), independent walkers whose spread gives D along every axis.
enum class WalkKind { Breakthrough, None, Tracer };

// The names --walk takes, for None and Tracer in that order.
inline constexpr std::string_view WalkNames[] = {"none", "tracer"};

// The window of each run that the steady-state estimates read, in percent of its ticks.
struct EstimateWindow {
    int from = 50;
    int to = 100;
    bool operator==(const EstimateWindow&) const = default;
};

// What one invocation of quellane-batch asks for.
struct RunOptions {
    SimSettings settings;
    std::optional<std::int64_t> ticks;  // default: the run's expected length, or auto
    bool ticksAuto = false;             // --ticks auto, a research run's default
    std::optional<std::uint32_t> seed;  // default: the current time
    std::optional<std::uint32_t> walkSeed;
    std::string csvPath;
    std::string bmpPath;
    bool json = false;
    bool quiet = false;
    bool porosityGiven = false;  // --porosity, which a specimen's own porosity does not replace
    std::optional<int> moves;    // --moves; default: DefaultMoves(layers)
    bool layersGiven = false;    // --layers, which a volume's own layers must then match

    // A specimen read from a segmented image or volume in place of a random one: the file's path
    // and how to read it, then the specimen itself once the driver has read it.
    std::string specimenPath;
    std::optional<RawSize> rawSize;  // --raw-size: the file is a raw volume of this size
    PhaseRule phaseRule;
    FlowDirection direction = FlowDirection::X;
    std::shared_ptr<const Specimen> specimen;
    // Shared between ranks (ranks): specimen holds this rank's window of its layers only, of
    // its plan of slabs (the settings hold the whole specimen's size).
    std::optional<LayerWindow> specimenWindow;
    // --direction all: the reference along every axis of the specimen (SpecimenAxes), each read
    // from the file along its own axis; specimen is the one along x.
    bool allDirections = false;
    // --sides: what the faces parallel to the flow are for the reference and the percolation
    // check; the walk has walls.
    Sides sides = Sides::Walls;
    std::vector<AxisSpecimen> axes;
    std::string saveSpecimenPath;
    // --field: the field file of one run; in a research run, of replica fieldReplica (from 0).
    std::string fieldPath;
    std::optional<int> fieldReplica;  // default: 0

    // Research runs: replicas, sweeps, estimates with their uncertainty.
    std::optional<int> replicas;  // default: 1
    std::optional<int> jobs;      // default: the cores this process may use
    std::optional<EstimateWindow> window;
    bool reference = false;
    WalkKind walk = WalkKind::Breakthrough;
    std::optional<std::int64_t> walkers;  // --walkers, of each replica of a tracer walk
    // Physical units: the cell's side in metres, and the liquid's free diffusivity in m² / s.
    std::optional<double> cellSize;
    std::optional<double> freeDiffusivity;  // default ChlorideFreeDiffusivity
    std::optional<Sweep> sweep;
    std::string outPath;
    std::string plotPath;
    PlotStyle plotStyle;
    std::optional<int> point;  // run only this point of the sweep, from 0
    // --subvolumes K: the reference of a specimen's K equal blocks and of its growing centred
    // boxes too (research/Subvolumes.h).
    std::optional<int> subvolumes;
    // --generate: each replica's specimen drawn by this generator from its lattice seed, sized
    // by the settings and aiming at their porosity, in place of a random lattice.
    std::optional<GeneratorRequest> generator;

    // The processes of the MPI job that share each lattice, each holding a slab of its layers
    // (research/SharedRun.h), and those of them on this machine, which share its memory; 1:
    // this process alone.
    int ranks = 1;
    int ranksOnNode = 1;

    // True when an option that only research runs take was given; otherwise one plain run.
    bool research = false;
    bool Research() const { return research; }
};

// What `quellane-batch merge` asks for: the JSON lines of split runs and where to write.
struct MergeOptions {
    std::vector<std::string> inputs;  // none: standard input
    std::string outPath;
    std::string plotPath;
    PlotStyle plotStyle;
    bool json = false;
};

// Bounds of the values accepted on the command line, the option table's and merge's.
struct RunLimits {
    static constexpr int MinRows = 1;
    static constexpr int MaxRows = 2048;
    static constexpr int MinColumns = 20;
    static constexpr int MaxColumns = 2048;
    static constexpr int MinLayers = 1;
    static constexpr int MaxLayers = 2048;
    // The most cells a lattice may have, R x C x L: 1024^3, so that every grid index, border
    // included, fits the lattice's 32-bit indices. Below it, the machine's memory decides
    // (MemoryRefusal).
    static constexpr std::int64_t MaxCells = 1073741824;
    // The most cells of a specimen whose layers ranks share (SharedSlabs): each rank's slab, halos
    // included, within MaxCells; the whole within the sides' limits, 2048^3.
    static constexpr std::int64_t MaxSharedCells = std::int64_t{MaxRows} * MaxColumns * MaxLayers;
    static constexpr int MinMoves = 4;
    static constexpr int MaxMoves = 26;
    static constexpr int ColumnStep = 4;
    static constexpr int MinIons = 1;
    static constexpr int MaxPercent = 100;
    static constexpr std::int64_t MaxTicks = 2147483647;
    static constexpr std::int64_t MaxSeed = 4294967295;
    static constexpr int MinReplicas = 1;
    static constexpr int MaxReplicas = 100000;
    static constexpr int MinJobs = 1;
    static constexpr int MaxJobs = 1024;
    static constexpr int MaxThreshold = 65535;
    // A tracer walk's walkers, a multiple of its groups (TracerGroups), 32 bytes each; and its
    // replicas, fewer than a breakthrough walk's since each line holds its groups' estimates.
    static constexpr std::int64_t WalkerStep = 16;
    static constexpr std::int64_t MaxWalkers = 16777216;
    static constexpr std::int64_t DefaultWalkers = 16000;
    static constexpr int MaxTracerReplicas = 1000;
    // The blocks of --subvolumes: 2² to 10³.
    static constexpr int MinSubvolumes = 4;
    static constexpr int MaxSubvolumes = 1000;
    static constexpr double MaxCellSize = 1.0;         // metres
    static constexpr double MaxFreeDiffusivity = 1.0;  // m² / s
};

// The whole numbers an option takes: low to high, multiples of step.
struct IntegerRange {
    std::int64_t low = 0;
    std::int64_t high = 0;
    std::int64_t step = 1;

    bool Admits(std::int64_t value) const {
        return value >= low && value <= high && value % step == 0;
    }
    // "1 à 1000", as the messages give it (the step aside).
    std::string Text() const;
};

// A number read for option (or a key of merge's lines): finite, above 0, at most high.
bool AdmitsPositive(double value, double high);

// The range of the whole-number setting that the option named so sets ("--rows", "--columns",
// ...): the command line checks it, and merge the settings it reads back.
IntegerRange SettingRange(std::string_view option);

// The path that stands for standard output: "--out -" writes there instead of to a file.
inline constexpr std::string_view StandardOutput = "-";

// What the reference's solve takes, a budget its solver keeps to: bytes per pore cell of the
// specimen (its vectors and the multigrid's levels over the crossing cluster) and per cell of
// the lattice (what it keeps of the whole lattice).
struct ReferenceBudget {
    static constexpr double BytesPerPoreCell = 32.0;
    static constexpr double BytesPerCell = 1.2;
};

// The bytes a run of these options holds at once: for each lattice built at the same time (a
// research run's replicas on --jobs threads, those of its largest point), the grid, one byte a
// cell with its border; where it walks, its ion list (four bytes a cell) and its breakthrough
// series (four bytes a sample of its ticks); the percolation check, or with --reference the
// reference's solve, whichever is larger.
std::int64_t PlannedBytes(const RunOptions& options);

// The memory a run may take: the machine's physical memory, its share of it for one of sharers
// processes that run on it together, or the process's address-space limit (RLIMIT_AS) when that
// is lower. Physical rather than free memory, so that a run's verdict does not depend on what
// else runs at that moment.
std::int64_t MachineBytes(int sharers = 1);

// Why the plan of a run exceeds machineBytes, saying how much it needs and how much the machine
// has, or "".
std::string MemoryRefusal(const RunOptions& options, std::int64_t machineBytes);

// Why the lattice of every point cannot be built (moves that do not fit its layers, more cells
// than the limit or than the machine's memory holds, a frame of a volume), or "". The command
// line checks it, and a run on a specimen again once the specimen gives the lattice its size.
// machineBytes: by default MachineBytes of the options' ranks on this machine.
std::string LatticeRefusal(const RunOptions& options,
                           std::optional<std::int64_t> machineBytes = std::nullopt);

// The names of Sides::Walls and Sides::Periodic, in that order, as --sides and Python take them.
inline constexpr std::string_view SidesNames[] = {"walls", "periodic"};

// The move counts a lattice walks with, as the messages name them.
inline constexpr std::string_view MoveCountsText = "4 ou 8 sur une couche, 6 ou 26 sur plusieurs";

// The sizes of specimen the lattice limits admit, as --specimen checks them: of maxCells cells at
// most.
SpecimenLimits LatticeSpecimenLimits(std::int64_t maxCells = RunLimits::MaxCells);

// Whether the options' ranks each hold a slab of the lattice only, read from the specimen (not a
// random lattice, drawn whole, nor a tracer walk's, walked whole): then the limit of cells is
// each slab's.
bool SharedSlabs(const RunOptions& options);
