// quellane-batch: the simulation without a window, for scripted and reproducible runs.

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "batch/BatchOptions.h"
#include "research/BatchRun.h"
#include "research/LatticeField.h"
#include "research/Merge.h"
#include "research/PointJson.h"
#include "research/Printable.h"
#include "batch/ProgressBar.h"
#include "research/ResearchReport.h"
#include "research/ResearchRun.h"
#include "research/SweepPlot.h"
#include "files/AtomicFile.h"
#include "core/BreakthroughCsv.h"
#include "specimen/SpecimenFile.h"

namespace {

// "1 point", "2 points": a count with its noun, in French.
std::string Count(std::size_t count, const std::string& singular, const std::string& plural) {
    return std::to_string(count) + " " + (count > 1 ? plural : singular);
}

constexpr int ExitSuccess = 0;
constexpr int ExitFileError = 1;
constexpr int ExitUsage = 2;

void Complain(const std::string& message) {
    std::cerr << "quellane-batch : " << message << '\n';
}

// Out of memory while allocating what; for the message.
struct OutOfMemory {
    std::string what;
};

// Runs work, naming what it allocates should memory run out.
template <typename Work>
auto Allocating(const std::string& what, Work work) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        throw OutOfMemory{what};
    }
}

// An output asked for on the command line: a file, checked at the start so that a path that
// cannot be written is known before the run rather than after it; or standard output.
struct Output {
    std::string path;  // empty: not asked for
    std::optional<AtomicFile> file;
    std::string bytes;  // what the command leaves in it

    explicit Output(const std::string& p) : path(p) {
        if (Wanted() && !ToStandardOutput()) {
            file.emplace(path);
        }
    }
    bool Wanted() const { return !path.empty(); }
    bool ToStandardOutput() const { return path == StandardOutput; }
    bool Usable() const { return !file || file->Writable(); }
    bool Commit() {
        if (!file || file->Commit(bytes) == AtomicFile::Result::Saved) {
            return true;
        }
        Complain("erreur lors de l'écriture du fichier « " + Printable(path) + " »");
        return false;
    }
};

bool AllUsable(std::initializer_list<const Output*> outputs) {
    for (const Output* output : outputs) {
        if (!output->Usable()) {
            Complain("impossible d'ouvrir en écriture le fichier « " + Printable(output->path) +
                     " »");
            return false;
        }
    }
    return true;
}

// How every command ends: it prints its lines, or in their place the one output that goes to
// standard output; checks that standard output took them; then commits its files. Any step
// that fails makes the exit status 1, the others still done.
int Finish(const std::string& lines, std::initializer_list<Output*> outputs) {
    const Output* printed = nullptr;
    for (const Output* output : outputs) {
        printed = output->ToStandardOutput() ? output : printed;
    }
    std::cout << (printed != nullptr ? printed->bytes : lines);
    // Standard output is often a file too (one per point on a cluster): a full disk is an error.
    bool written = static_cast<bool>(std::cout.flush());
    if (!written) {
        Complain("erreur lors de l'écriture sur la sortie standard");
    }
    for (Output* output : outputs) {
        written = output->Commit() && written;
    }
    return written ? ExitSuccess : ExitFileError;
}

bool ShowProgress(bool quiet) {
    return !quiet && ::isatty(STDERR_FILENO) != 0;
}

std::uint32_t SeedOrTime(const std::optional<std::uint32_t>& seed) {
    return seed.value_or(static_cast<std::uint32_t>(std::time(nullptr)));
}

std::string Size(const SimSettings& settings) {
    return std::to_string(settings.rows) + " × " + std::to_string(settings.columns);
}

// The lines or JSON objects of the points, and the CSV and SVG of a research run.
int Report(const ResearchPlan& plan, std::vector<ResearchPoint> results, bool json, Output& csv,
           Output& plot, Output& field, const PlotStyle& style) {
    const std::vector<PointReport> points = ReportPoints(plan, std::move(results));
    // A figure that cannot be drawn is known before anything is written.
    if (plot.Wanted()) {
        SweepPlot figure = SweepPlotSvg(plan, points, style);
        if (!figure.error.empty()) {
            Complain(figure.error);
            return ExitFileError;
        }
        plot.bytes = std::move(figure.svg);
    }
    std::string lines;
    for (const PointReport& point : points) {
        lines += (json ? PointJson(point) : PointLine(point)) + '\n';
        if (const std::string warning = SteadyWarning(point); !warning.empty()) {
            Complain(warning);
        }
    }
    if (csv.Wanted()) {
        csv.bytes = PointsCsv(points);
    }
    return Finish(lines, {&csv, &plot, &field});
}

// The field file of the one point run, and a word when its replica had no walk to measure.
void FieldBytes(const ResearchPlan& plan, std::vector<ResearchPoint>& results, Output& field) {
    ResearchPoint& point = results.front();
    if (const std::string warning = FieldWarning(plan, point); !warning.empty()) {
        Complain(warning);
    }
    field.bytes = FieldVti(*point.field, plan.cellSize);
    point.field.reset();
}

int RunResearchCommand(const RunOptions& options) {
    Output csv(options.outPath);
    Output plot(options.plotPath);
    Output field(options.fieldPath);
    if (!AllUsable({&csv, &plot, &field})) {
        return ExitFileError;
    }
    const ResearchPlan plan = PlanFromOptions(options, SeedOrTime(options.seed));
    std::vector<int> points;
    for (int point = 0; point < plan.PointCount(); ++point) {
        if (!options.point || *options.point == point) {
            points.push_back(point);
        }
    }
    std::int64_t totalTicks = 0;
    for (const int point : points) {
        totalTicks += plan.Ticks(point) * plan.replicas;
    }
    const int jobs = options.jobs.value_or(AvailableCores());
    ProgressBar bar(stderr, ShowProgress(options.quiet), totalTicks);
    std::vector<ResearchPoint> results = Allocating(
        "les résultats de " +
            Count(static_cast<std::size_t>(plan.replicas), "réplique", "répliques") + " × " +
            Count(points.size(), "point", "points") + " et jusqu'à " +
            Count(static_cast<std::size_t>(jobs), "réseau", "réseaux") + " de " +
            Size(plan.Settings(points.back())) + (jobs > 1 ? " simulés en parallèle" : " simulé") +
            " (--replicas, --jobs)",
        [&] {
            return RunResearch(plan, points, jobs, [&bar](const ResearchProgress& progress) {
                bar.Update(progress.ticksDone, progress.ticksTotal,
                           "points " + std::to_string(progress.pointsDone) + "/" +
                               std::to_string(progress.points) + ", répliques " +
                               std::to_string(progress.replicasDone) + "/" +
                               std::to_string(progress.replicas));
            });
        });
    bar.Finish();
    if (field.Wanted()) {
        FieldBytes(plan, results, field);
    }
    return Report(plan, std::move(results), options.json, csv, plot, field, options.plotStyle);
}

int RunMergeCommand(const MergeOptions& options) {
    Output csv(options.outPath);
    Output plot(options.plotPath);
    if (!AllUsable({&csv, &plot})) {
        return ExitFileError;
    }
    return Allocating("les points à fusionner", [&] {
        std::vector<JsonLine> lines;
        if (const std::string error = ReadMergeInputs(options.inputs, lines); !error.empty()) {
            Complain("merge : " + error);
            return ExitFileError;
        }
        const MergedRun merged = MergePointLines(lines);
        if (!merged.error.empty()) {
            Complain("merge : " + merged.error);
            return ExitFileError;
        }
        Output noField("");  // a merge has no lattice to write
        return Report(merged.plan, merged.points, options.json, csv, plot, noField,
                      options.plotStyle);
    });
}

// Reads the specimen the options name into them, before any output is opened; answers the exit
// status of a failure, or nothing.
std::optional<int> ReadSpecimen(RunOptions& options) {
    if (options.specimenPath.empty()) {
        return std::nullopt;
    }
    SpecimenRead read = LoadSpecimen(options.specimenPath, options.phaseRule, options.direction,
                                     LatticeSpecimenLimits(), options.rawSize);
    std::string refusal =
        read.specimen ? UseSpecimen(options, std::move(*read.specimen)) : read.error;
    if (!refusal.empty()) {
        Complain("« " + Printable(options.specimenPath) + " » : " + Printable(refusal));
        return read.unreadable ? ExitFileError : ExitUsage;
    }
    return std::nullopt;
}

int Run(RunOptions options) {
    if (const std::optional<int> failed = ReadSpecimen(options)) {
        return *failed;
    }
    if (options.Research()) {
        return RunResearchCommand(options);
    }
    Output csv(options.csvPath);
    Output bmp(options.bmpPath);
    Output savedSpecimen(options.saveSpecimenPath);
    Output field(options.fieldPath);
    if (!AllUsable({&csv, &bmp, &savedSpecimen, &field})) {
        return ExitFileError;
    }

    const std::uint32_t seed = SeedOrTime(options.seed);
    ProgressBar bar(stderr, ShowProgress(options.quiet), TicksToRun(options));
    const BatchResult result = Allocating(
        "un réseau de " + Size(options.settings) + " (--rows, --columns)",
        [&] { return RunBatch(options, seed, [&bar](std::int64_t done) { bar.Update(done); }); });
    bar.Finish();

    if (csv.Wanted()) {
        csv.bytes = FormatBreakthroughCsv(*result.lattice, options.settings);
    }
    if (bmp.Wanted()) {
        bmp.bytes = FrameBmp(*result.lattice, options.settings);
    }
    if (savedSpecimen.Wanted()) {
        savedSpecimen.bytes = SpecimenImage(SpecimenOfLattice(*result.lattice));
    }
    if (field.Wanted()) {
        field.bytes = FieldVti(*result.field, std::nullopt);
    }
    return Finish((options.json ? ResultJson(options, result) : ResultLine(result)) + '\n',
                  {&csv, &bmp, &savedSpecimen, &field});
}

}  // namespace

int main(int argc, char** argv) {
    const ParsedCommandLine parsed =
        ParseBatchArguments(std::vector<std::string>(argv + 1, argv + argc));
    switch (parsed.action) {
        case ParsedCommandLine::Action::Help:
            std::cout << HelpText();
            return ExitSuccess;
        case ParsedCommandLine::Action::Version:
            std::cout << "quellane-batch " QUELLANE_VERSION "\n";
            return ExitSuccess;
        case ParsedCommandLine::Action::Error:
            Complain(parsed.error);
            return ExitUsage;
        case ParsedCommandLine::Action::Merge:
        case ParsedCommandLine::Action::Run:
            break;
    }
    try {
        if (parsed.action == ParsedCommandLine::Action::Merge) {
            return RunMergeCommand(parsed.merge);
        }
        return Run(parsed.options);
    } catch (const OutOfMemory& failure) {
        Complain("mémoire insuffisante pour " + failure.what);
        return ExitFileError;
    } catch (const std::bad_alloc&) {
        Complain("mémoire insuffisante");
        return ExitFileError;
    }
}
