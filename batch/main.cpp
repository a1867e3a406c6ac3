// quellane-batch: the simulation without a window, for scripted and reproducible runs.

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "batch/BatchOptions.h"
#include "batch/BatchRun.h"
#include "batch/Merge.h"
#include "batch/PointJson.h"
#include "batch/ProgressBar.h"
#include "batch/ResearchReport.h"
#include "batch/ResearchRun.h"
#include "batch/SweepPlot.h"
#include "core/AtomicFile.h"
#include "core/BreakthroughCsv.h"
#include "render/Scene.h"
#include "specimen/SpecimenFile.h"

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitFileError = 1;
constexpr int ExitUsage = 2;

void Complain(const std::string& message) {
    std::cerr << "quellane-batch : " << message << '\n';
}

// An output file asked for on the command line, checked at the start so that a path that cannot
// be written is known before the run rather than after it.
struct Output {
    std::string path;
    std::optional<AtomicFile> file;

    explicit Output(const std::string& p) : path(p) {
        if (!path.empty()) {
            file.emplace(path);
        }
    }
    bool Usable() const { return path.empty() || file->Writable(); }
    bool Commit(const std::string& bytes) {
        if (path.empty()) {
            return true;
        }
        if (file->Commit(bytes) == AtomicFile::Result::Saved) {
            return true;
        }
        Complain("erreur lors de l'écriture du fichier « " + path + " »");
        return false;
    }
};

std::string FrameBytes(const BatchResult& result, const SimSettings& settings) {
    CScene scene(settings);
    ComposeFrame(*result.lattice, scene);
    std::ostringstream bytes;
    scene.frame->WriteBmp(bytes);
    return bytes.str();
}

bool AllUsable(std::initializer_list<const Output*> outputs) {
    for (const Output* output : outputs) {
        if (!output->Usable()) {
            Complain("impossible d'ouvrir en écriture le fichier « " + output->path + " »");
            return false;
        }
    }
    return true;
}

bool ShowProgress(bool quiet) {
    return !quiet && ::isatty(STDERR_FILENO) != 0;
}

std::uint32_t SeedOrTime(const std::optional<std::uint32_t>& seed) {
    return seed.value_or(static_cast<std::uint32_t>(std::time(nullptr)));
}

// Prints each point's line or JSON object and writes the CSV and SVG files of a research run.
int Report(const ResearchPlan& plan, std::vector<ResearchPoint> results, bool json, Output& csv,
           Output& plot) {
    const std::vector<PointReport> points = ReportPoints(plan, std::move(results));
    for (const PointReport& point : points) {
        std::cout << (json ? PointJson(point) : PointLine(point)) << '\n';
    }
    // Standard output is often a file too (one per point on a cluster): a full disk is an error.
    bool written = static_cast<bool>(std::cout.flush());
    if (!written) {
        Complain("erreur lors de l'écriture sur la sortie standard");
    }
    written = csv.Commit(PointsCsv(points)) && written;
    if (!plot.path.empty()) {
        written = plot.Commit(SweepPlotSvg(plan, points)) && written;
    }
    return written ? ExitSuccess : ExitFileError;
}

int RunResearchCommand(const BatchOptions& options) {
    Output csv(options.outPath);
    Output plot(options.plotPath);
    if (!AllUsable({&csv, &plot})) {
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
    ProgressBar bar(stderr, ShowProgress(options.quiet), totalTicks);
    std::vector<ResearchPoint> results =
        RunResearch(plan, points, options.jobs.value_or(AvailableCores()),
                    [&bar](const ResearchProgress& progress) {
                        bar.Update(progress.ticksDone, progress.ticksTotal,
                                   "points " + std::to_string(progress.pointsDone) + "/" +
                                       std::to_string(progress.points) + ", répliques " +
                                       std::to_string(progress.replicasDone) + "/" +
                                       std::to_string(progress.replicas));
                    });
    bar.Finish();
    return Report(plan, std::move(results), options.json, csv, plot);
}

// Reads the lines of every input, standard input when there is none.
bool ReadLines(const std::vector<std::string>& inputs, std::vector<JsonLine>& lines) {
    const auto readFrom = [&lines](std::istream& in, const std::string& name) {
        std::string text;
        for (int number = 1; std::getline(in, text); ++number) {
            if (text.find_first_not_of(" \t\r") != std::string::npos) {
                lines.push_back({name + ":" + std::to_string(number), text});
            }
        }
        return !in.bad();
    };
    if (inputs.empty()) {
        return readFrom(std::cin, "entrée standard");
    }
    for (const std::string& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        if (!in || !readFrom(in, input)) {
            Complain("impossible de lire le fichier « " + input + " »");
            return false;
        }
    }
    return true;
}

int RunMergeCommand(const MergeOptions& options) {
    Output csv(options.outPath);
    Output plot(options.plotPath);
    if (!AllUsable({&csv, &plot})) {
        return ExitFileError;
    }
    std::vector<JsonLine> lines;
    if (!ReadLines(options.inputs, lines)) {
        return ExitFileError;
    }
    const MergedRun merged = MergePointLines(lines);
    if (!merged.error.empty()) {
        Complain("merge : " + merged.error);
        return ExitFileError;
    }
    return Report(merged.plan, merged.points, options.json, csv, plot);
}

// Reads the specimen the options name into them, before any output is opened; answers the exit
// status of a failure, or nothing.
std::optional<int> ReadSpecimen(BatchOptions& options) {
    if (options.specimenPath.empty()) {
        return std::nullopt;
    }
    const IntegerRange rows = OptionRange("--rows");
    const IntegerRange columns = OptionRange("--columns");
    const SpecimenLimits limits = {static_cast<int>(rows.low), static_cast<int>(rows.high),
                                   static_cast<int>(columns.low) - FirstSpecimenColumn,
                                   static_cast<int>(columns.high) - FirstSpecimenColumn};
    SpecimenRead read =
        LoadSpecimen(options.specimenPath, options.phaseRule, options.direction, limits);
    if (!read.specimen) {
        Complain(read.error);
        return read.unreadable ? ExitFileError : ExitUsage;
    }
    UseSpecimen(options, std::move(*read.specimen));
    return std::nullopt;
}

int Run(BatchOptions options) {
    if (const std::optional<int> failed = ReadSpecimen(options)) {
        return *failed;
    }
    if (options.Research()) {
        return RunResearchCommand(options);
    }
    Output csv(options.csvPath);
    Output bmp(options.bmpPath);
    Output savedSpecimen(options.saveSpecimenPath);
    if (!AllUsable({&csv, &bmp, &savedSpecimen})) {
        return ExitFileError;
    }

    const std::uint32_t seed = SeedOrTime(options.seed);
    ProgressBar bar(stderr, ShowProgress(options.quiet), TicksToRun(options));
    const BatchResult result =
        RunBatch(options, seed, [&bar](std::int64_t done) { bar.Update(done); });
    bar.Finish();

    bool written = csv.Commit(FormatBreakthroughCsv(*result.lattice, options.settings));
    if (!options.bmpPath.empty()) {
        written = bmp.Commit(FrameBytes(result, options.settings)) && written;
    }
    if (!options.saveSpecimenPath.empty()) {
        written = savedSpecimen.Commit(SpecimenPng(SpecimenOfLattice(*result.lattice))) && written;
    }
    std::cout << (options.json ? ResultJson(options, result) : ResultLine(result)) << '\n';
    return written ? ExitSuccess : ExitFileError;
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
    } catch (const std::bad_alloc&) {
        Complain("mémoire insuffisante pour un réseau de cette taille");
        return ExitFileError;
    }
}
