/*
 * Carries out the program's commands between the parsed options and the written files.
 * CommandOutputs opens the destinations when it is built, ReadSpecimen completes the options from
 * the image, and a plain or research run fills each wanted output with bytes or a writer; files
 * are written only by Commit. Expected failures travel as French messages, an empty string meaning
 * none, or as a thrown CommandRefusal, and large steps run inside Allocating with a name for what
 * was being built. In a run shared between ranks, the calls on the exchange combine every rank's
 * answer, so the ranks must reach them in the same order.
 */
#include "research/Command.h"

#include <algorithm>
#include <ctime>
#include <new>
#include <utility>

#include "analysis/SlabExchange.h"
#include "core/BreakthroughCsv.h"
#include "research/FieldQuantities.h"
#include "research/PointJson.h"
#include "research/Printable.h"
#include "research/ResearchReport.h"
#include "research/SharedRun.h"
#include "research/SubvolumePlot.h"
#include "research/SweepPlot.h"
#include "research/TracerPlot.h"
#include "specimen/SpecimenFile.h"

namespace {

// "1 point", "2 points": a count with its noun, in French.
std::string Count(std::size_t count, const std::string& singular, const std::string& plural) {
    // French keeps the singular for zero: "0 point", "1 point", "2 points".
    return std::to_string(count) + " " + (count > 1 ? plural : singular);
}

std::string Size(const SimSettings& settings) {
    std::string size = std::to_string(settings.rows) + " × " + std::to_string(settings.columns);
    // A flat lattice is named by two numbers, "200 × 100", a volume by three, "200 × 100 × 50".
    if (settings.layers > 1) {
        size += " × " + std::to_string(settings.layers);
    }
    return size;
}

// The lattice of a run, for a message: its size, and the options or the specimen that gave it.
std::string LatticeName(const RunOptions& options) {
    const std::string lattice = "un réseau de " + Size(options.settings);
    if (options.specimen) {
        return lattice + " sur l'éprouvette " + Quoted(options.specimenPath);
    }
    return lattice + (options.settings.layers > 1 ? " (--rows, --columns, --layers)"
                                                  : " (--rows, --columns)");
}

}  // namespace

CommandOutput::CommandOutput(std::string p) : path(std::move(p)) {
    // The parameter has been moved from, so the tests read the member path. Opening the file here
    // lets Refusal report an unwritable path before any time is spent on the run.
    if (Wanted() && !ToStandardOutput()) {
        file.emplace(path);
    }
}

std::string CommandOutput::Refusal() const {
    // An output that is unwanted or goes to standard output has no file and is never refused.
    if (file && !file->Writable()) {
        return "impossible d'ouvrir en écriture le fichier " + Quoted(path);
    }
    return "";
}

std::string CommandOutput::Named(const std::string& what, const char* option) const {
    return what + " " + (ToStandardOutput() ? "sur la sortie standard" : Quoted(path)) + " (" +
           option + ")";
}

std::string CommandOutput::Commit() {
    try {
        // Without a file there is nothing to commit and the answer is success; bytes meant for
        // standard output stay in the object for the caller to print. A writer, when set, takes
        // precedence over bytes.
        if (!file ||
            (writer ? file->Commit(writer) : file->Commit(bytes)) == AtomicFile::Result::Saved) {
            return "";
        }
    } catch (const std::bad_alloc&) {
        return "mémoire insuffisante pour écrire le fichier " + Quoted(path);
    }
    return "erreur lors de l'écriture du fichier " + Quoted(path);
}

namespace {

// The path of an output that only rank 0 writes, "" (none) on the others.
std::string OfRankZero(const std::string& path, int rank) {
    // An empty path makes the output unwanted, so the other ranks neither open the file nor build
    // its contents.
    return rank == 0 ? path : std::string();
}

}  // namespace

// The table is the --out file of a research run or the --csv file of a plain one. The field piece
// is the one output that every rank of a shared run has, each under a path made from its own rank.
CommandOutputs::CommandOutputs(const RunOptions& options, int rank)
    : table(OfRankZero(options.Research() ? options.outPath : options.csvPath, rank)),
      frame(OfRankZero(options.bmpPath, rank)),
      specimen(OfRankZero(options.saveSpecimenPath, rank)),
      plot(OfRankZero(options.plotPath, rank)),
      field(OfRankZero(options.fieldPath, rank)),
      fieldPiece(options.ranks > 1 && !options.fieldPath.empty()
                     ? FieldPiecePath(options.fieldPath, rank)
                     : std::string()) {}

// A merge has no lattice to draw from, so it can write only the table and the figure.
CommandOutputs::CommandOutputs(const MergeOptions& options)
    : table(options.outPath),
      frame(""),
      specimen(""),
      plot(options.plotPath),
      field(""),
      fieldPiece("") {}

std::vector<CommandOutput*> CommandOutputs::All() {
    // This order decides which refusal is reported first and in what order files are written. The
    // pointers refer to members and last only as long as this object.
    return {&table, &frame, &specimen, &plot, &field, &fieldPiece};
}

std::string CommandOutputs::Refusal() {
    for (const CommandOutput* output : All()) {
        if (std::string refusal = output->Refusal(); !refusal.empty()) {
            return refusal;
        }
    }
    return "";
}

const CommandOutput* CommandOutputs::Printed() {
    for (const CommandOutput* output : All()) {
        if (output->ToStandardOutput()) {
            return output;
        }
    }
    return nullptr;
}

std::vector<std::string> CommandOutputs::Commit() {
    std::vector<std::string> failures;
    for (CommandOutput* output : All()) {
        // A failed file does not stop the others: each one is still attempted, and the caller gets
        // a message for each failure.
        if (std::string failure = output->Commit(); !failure.empty()) {
            failures.push_back(std::move(failure));
        }
    }
    return failures;
}

std::uint32_t SeedOrTime(const std::optional<std::uint32_t>& seed) {
    // The clock counts whole seconds, so two unseeded runs started within the same second get the
    // same seed.
    return seed.value_or(static_cast<std::uint32_t>(std::time(nullptr)));
}

namespace {

// The specimen along direction as rank of exchange holds it: the layers of its window in the
// plan of slabs its lattice gets, set in window; every layer, and no window, when the specimen
// cannot be shared so (which SharedRunRefusal then says).
SpecimenRead ReadSpecimenWindow(const RunOptions& options, FlowDirection direction,
                                SlabExchange& exchange, std::optional<LayerWindow>& window) {
    return Allocating("l'éprouvette " + Quoted(options.specimenPath), [&] {
        // The loader calls back with the size of the image turned along direction, and the
        // returned list says which layers to keep. Their order in the list is their order in the
        // specimen: entry 0 becomes its layer 1.
        return LoadSpecimenLayers(options.specimenPath, options.phaseRule, direction,
                                  LatticeSpecimenLimits(RunLimits::MaxSharedCells), options.rawSize,
                                  [&](int rows, int width, int layers) {
                                      std::vector<int> kept;
                                      const auto slabs = SlabPlan::For(
                                          rows, width, layers, options.sides, exchange.Ranks());
                                      // With no possible division the whole specimen is kept and
                                      // window stays empty, which the caller takes as the sign to
                                      // treat the specimen as unshared.
                                      if (!slabs) {
                                          for (int layer = 0; layer < layers; ++layer) {
                                              kept.push_back(layer);
                                          }
                                          return kept;
                                      }
                                      window = slabs->Window(exchange.Rank(), 0);
                                      // The slots take in more than the layers the rank owns,
                                      // since its lattice also needs those next to its slab;
                                      // LayerAt turns a slot into a layer of the whole specimen.
                                      for (int slot = 0; slot < window->Slots(); ++slot) {
                                          kept.push_back(window->LayerAt(slot));
                                      }
                                      return kept;
                                  });
    });
}

// The pore cells of the layers a window owns, of the specimen holding its slots.
std::int64_t OwnPores(const Specimen& specimen, const LayerWindow& window) {
    std::int64_t pores = 0;
    // Only owned slots are counted, so that each layer counts once in the sum over ranks. Slots
    // start at 0 and specimen layers at 1: with a first owned slot of 1 and 4 owned, layers 2 to 5
    // are counted.
    for (int slot = window.FirstOwnedSlot(); slot < window.FirstOwnedSlot() + window.Owned();
         ++slot) {
        for (int row = 1; row <= specimen.Rows(); ++row) {
            for (int column = 1; column <= specimen.Width(); ++column) {
                pores += specimen.IsPore(row, column, slot + 1) ? 1 : 0;
            }
        }
    }
    return pores;
}

// Every rank reads its window of the layers along the run's direction and, with --direction
// all, along every axis; each rank's reading is agreed on before the counts are summed.
std::string ReadSharedSpecimen(RunOptions& options, bool& unreadable, SlabExchange& exchange) {
    std::optional<LayerWindow> window;
    SpecimenRead read = ReadSpecimenWindow(options, options.direction, exchange, window);
    unreadable = read.unreadable;
    // A rank that read its part well still returns here when another failed; otherwise it would
    // wait in the sum below for a rank that has already left.
    if (std::string error = exchange.FirstMessage(read.specimen ? "" : read.error);
        !error.empty()) {
        return error;
    }
    // The division depends on the image's size, the sides and the number of ranks, not on which
    // rank asks, so all ranks take this branch together.
    if (!window) {
        return UseSpecimen(options, std::move(*read.specimen));
    }
    // Each rank holds only part of the layers, and the porosity in the settings must be the same
    // on all of them, so it is computed from the summed count.
    const std::int64_t pores = exchange.Total(OwnPores(*read.specimen, *window));
    // The memory plan is each machine's own.
    if (std::string refusal = exchange.FirstMessage(
            UseSpecimen(options, std::move(*read.specimen), SpecimenShare{*window, pores}));
        !refusal.empty() || !options.allDirections) {
        // The message is empty when the specimen was accepted and only one direction was asked
        // for.
        return refusal;
    }
    const Specimen& alongX = *options.specimen;
    // Every axis is checked before the first one is read, so a refusal costs no further reading.
    // The layer count comes from the settings because alongX holds only this rank's window.
    for (const FlowDirection axis : SpecimenAxes(options.settings.layers)) {
        if (std::string refusal =
                SpecimenSizeRefusal(alongX.Width(), alongX.Rows(), options.settings.layers, axis,
                                    LatticeSpecimenLimits(RunLimits::MaxSharedCells));
            !refusal.empty()) {
            return "selon " + AxisName(axis) + " : " + refusal;
        }
    }
    for (const FlowDirection axis : SpecimenAxes(options.settings.layers)) {
        if (axis == FlowDirection::X) {
            // The layers along X are already in memory, so this axis shares them with the options
            // instead of reading the file again.
            options.axes.push_back({axis, options.specimen, options.specimenWindow});
            continue;
        }
        std::optional<LayerWindow> axisWindow;
        // Other axes are read from the file: turning the specimen in memory would need layers that
        // this rank does not hold. Each axis gets a window of its own, as its size and number of
        // layers can differ.
        SpecimenRead along = ReadSpecimenWindow(options, axis, exchange, axisWindow);
        if (std::string error = exchange.FirstMessage(along.specimen ? "" : along.error);
            !error.empty()) {
            unreadable = along.unreadable;
            return error;
        }
        options.axes.push_back(
            {axis, std::make_shared<const Specimen>(std::move(*along.specimen)), axisWindow});
    }
    // The check in UseSpecimen ran before the axes were known, so it is made again with them.
    return SharedRunRefusal(options);
}

}  // namespace

// Leaves options untouched when no specimen was named. Otherwise it must run before a lattice or a
// plan is made, since it settles the size, moves and porosity they are built from.
std::string ReadSpecimen(RunOptions& options, bool& unreadable, SlabExchange* exchange) {
    unreadable = false;
    if (options.specimenPath.empty()) {
        return "";
    }
    // A tracer walk holds the whole lattice on every rank.
    if (exchange != nullptr && exchange->Ranks() > 1 && options.walk != WalkKind::Tracer) {
        return ReadSharedSpecimen(options, unreadable, *exchange);
    }
    SpecimenRead read = Allocating("l'éprouvette " + Quoted(options.specimenPath), [&] {
        return LoadSpecimen(options.specimenPath, options.phaseRule, options.direction,
                            LatticeSpecimenLimits(), options.rawSize);
    });
    unreadable = read.unreadable;
    if (!read.specimen) {
        return read.error;
    }
    // From here the options own the specimen, and read.specimen has been moved from.
    if (std::string refusal = UseSpecimen(options, std::move(*read.specimen)); !refusal.empty()) {
        return refusal;
    }
    if (!options.allDirections) {
        return "";
    }
    // Every axis turned from the one read, each checked against the limits as a reading along
    // it would be.
    const Specimen& alongX = *options.specimen;
    for (const FlowDirection axis : SpecimenAxes(alongX.Layers())) {
        if (std::string refusal = SpecimenSizeRefusal(
                alongX.Width(), alongX.Rows(), alongX.Layers(), axis, LatticeSpecimenLimits());
            !refusal.empty()) {
            return "selon " + AxisName(axis) + " : " + refusal;
        }
    }
    options.axes = Allocating("l'éprouvette " + Quoted(options.specimenPath) + " selon chaque axe",
                              [&] { return EveryAxis(options.specimen); });
    // Repeated now that the options hold the axes, which were still empty when UseSpecimen asked.
    return SharedRunRefusal(options);
}

CommandReport RunPlainCommand(const RunOptions& options, std::uint32_t seed, bool json,
                              const ProgressCallback& progress, CommandOutputs& outputs,
                              BatchResult& result) {
    // The result belongs to the caller because the writer set below reads its lattice later,
    // during Commit; it must stay alive until the outputs are committed.
    result = Allocating(LatticeName(options), [&] { return RunBatch(options, seed, progress); });
    const CLattice& lattice = *result.lattice;
    if (outputs.table.Wanted()) {
        outputs.table.bytes = Allocating(outputs.table.Named("le fichier CSV", "--csv"), [&] {
            return FormatBreakthroughCsv(lattice, options.settings);
        });
    }
    if (outputs.frame.Wanted()) {
        outputs.frame.bytes = Allocating(outputs.frame.Named("l'image BMP", "--bmp"),
                                         [&] { return FrameBmp(lattice, options.settings); });
    }
    // A file takes the image a page at a time from the lattice; standard output, which cannot
    // be sought in, takes it whole.
    if (outputs.specimen.ToStandardOutput()) {
        outputs.specimen.bytes =
            Allocating(outputs.specimen.Named("l'image de l'éprouvette", "--save-specimen"),
                       [&] { return SpecimenImage(SpecimenOfLattice(lattice)); });
    } else if (outputs.specimen.Wanted()) {
        // Nothing is written yet: the lambda keeps a reference to the lattice and runs when the
        // file is committed, so the whole image never sits in memory beside the lattice.
        outputs.specimen.writer = [&lattice](int fd) {
            ImageOutput file = ImageOutput::OfFile(fd);
            return WriteSpecimenImage(file, lattice);
        };
    }
    if (outputs.field.Wanted()) {
        // RunBatch fills the field whenever a field path is given, which is also what makes this
        // output wanted, so the optional holds a value here.
        outputs.field.bytes = Allocating(outputs.field.Named("le fichier de champ", "--field"),
                                         [&] { return FieldVti(*result.field, std::nullopt); });
    }
    return {{json ? ResultJson(options, result) : ResultLine(result)}, {}};
}

// A run on one process writes a single field file. In a shared run each rank writes the piece it
// holds, and rank 0 adds the file that ties the pieces together.
void ResearchCommand::WriteField(const LatticeField& field, const SimSettings& settings,
                                 CommandOutputs& outputs) const {
    if (!plan.Shared()) {
        outputs.field.bytes = FieldVti(field, plan.cellSize);
        return;
    }
    const int ranks = plan.exchange->Ranks();
    // Taking the value relies on the lattice having a division into slabs, as any shared run that
    // got this far does.
    const SlabPlan slabs = LatticeSlabs(settings, plan.sides, ranks).value();
    std::vector<int> firsts;
    for (int rank = 0; rank < ranks; ++rank) {
        firsts.push_back(slabs.Window(rank, 0).first);
    }
    // The layer count closes the list, so that each piece runs from its entry to the next: slabs
    // starting at 0 and 5 of 10 layers give 0, 5, 10.
    firsts.push_back(settings.layers);
    outputs.fieldPiece.bytes = FieldVti(field, plan.cellSize);
    if (outputs.field.Wanted()) {
        outputs.field.bytes = FieldPvti(field, firsts, options.fieldPath, plan.cellSize);
    }
}

ResearchCommand::ResearchCommand(const RunOptions& o, std::uint32_t seed, SlabExchange* exchange)
    : options(o), plan(PlanFromOptions(o, seed)) {
    plan.exchange = exchange;
    for (int point = 0; point < plan.PointCount(); ++point) {
        // With --point only that index is kept, otherwise all are. Run reads the last of points,
        // so the list must not be empty.
        if (!options.point || *options.point == point) {
            points.push_back(point);
        }
    }
}

std::int64_t ResearchCommand::Ticks() const {
    std::int64_t ticks = 0;
    for (const int point : points) {
        // Two points of 1000 and 3000 ticks with 5 replicas make 20000 ticks in all.
        ticks += plan.Ticks(point) * plan.replicas;
    }
    return ticks;
}

CommandReport ResearchCommand::Run(bool json, const ResearchProgressCallback& progress,
                                   CommandOutputs& outputs) const {
    const int jobs = options.jobs.value_or(AvailableCores());
    // Never more lattices at once than there are replicas to run.
    const std::size_t lattices = std::min(static_cast<std::size_t>(jobs),
                                          static_cast<std::size_t>(plan.replicas) * points.size());
    const std::string reference = !plan.reference ? ""
                                  : lattices > 1  ? ", chacun avec sa référence en champ moyen"
                                                  : ", avec sa référence en champ moyen";
    // The description is put together before the run so that a failed allocation can tell the user
    // what was too large and which options reduce it. The size named is that of the last point.
    std::vector<ResearchPoint> results = Allocating(
        "les résultats de " +
            Count(static_cast<std::size_t>(plan.replicas), "réplique", "répliques") + " × " +
            Count(points.size(), "point", "points") + " et jusqu'à " +
            Count(lattices, "réseau", "réseaux") + " de " + Size(plan.Settings(points.back())) +
            (lattices > 1 ? " simulés en parallèle" : " simulé") + reference +
            " (--replicas, --jobs)",
        [&] { return RunResearch(plan, points, jobs, progress); });
    std::string fieldWarning;
    if (!options.fieldPath.empty()) {
        ResearchPoint& point = results.front();
        // The warning is taken while the point still has its field, which is released below.
        fieldWarning = FieldWarning(plan, point);
        Allocating(CommandOutput(options.fieldPath).Named("le fichier de champ", "--field"),
                   [&] { WriteField(*point.field, point.settings, outputs); });
        // Once turned into bytes the field is dropped, so the report is not built with both forms
        // in memory.
        point.field.reset();
    }
    CommandReport report =
        ReportCommand(plan, std::move(results), json, options.plotStyle, outputs);
    if (!fieldWarning.empty()) {
        // The field's warning goes ahead of those of the points.
        report.warnings.insert(report.warnings.begin(), std::move(fieldWarning));
    }
    return report;
}

// Works from a plan and finished points alone, without touching a lattice, and consumes the
// results.
CommandReport ReportCommand(const ResearchPlan& plan, std::vector<ResearchPoint> results, bool json,
                            const PlotStyle& style, CommandOutputs& outputs) {
    const std::vector<PointReport> points =
        Allocating("le rapport de " + Count(results.size(), "point", "points"),
                   [&] { return ReportPoints(plan, std::move(results)); });
    // A figure that cannot be drawn is known before anything is written.
    if (outputs.plot.Wanted()) {
        SweepPlot figure = Allocating(outputs.plot.Named("la figure", "--plot"), [&] {
            // A survey of subvolumes is the figure of the run that has one.
            if (!points.empty() && points.front().point.subvolumes) {
                // A survey is recognised by its first point and comes before the choice by walk,
                // so it gets its own figure whatever the walk.
                return SubvolumePlotSvg(plan, points, style);
            }
            return plan.walk == WalkKind::Tracer ? TracerPlotSvg(plan, points, style)
                                                 : SweepPlotSvg(plan, points, style);
        });
        if (!figure.error.empty()) {
            // Thrown before the table is built and before any commit, so a refused figure leaves
            // no output written.
            throw CommandRefusal{figure.error};
        }
        outputs.plot.bytes = std::move(figure.svg);
    }
    CommandReport report;
    for (const PointReport& point : points) {
        // Each point gives exactly one line, in the order of the results, but any number of
        // warnings, so the two lists cannot be matched by index.
        report.lines.push_back(json ? PointJson(point) : PointLine(point));
        for (std::string& warning : PointWarnings(point)) {
            report.warnings.push_back(std::move(warning));
        }
    }
    if (outputs.table.Wanted()) {
        outputs.table.bytes = Allocating(outputs.table.Named("le fichier CSV des points", "--out"),
                                         [&] { return PointsCsv(points); });
    }
    return report;
}
