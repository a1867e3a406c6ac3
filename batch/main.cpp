// quellane-batch: the simulation without a window, for scripted and reproducible runs.

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "batch/BatchOptions.h"
#include "batch/ProgressBar.h"
#include "research/Command.h"
#include "research/GenerateCommand.h"
#include "research/Merge.h"
#include "research/Printable.h"

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitFileError = 1;
constexpr int ExitUsage = 2;

void Complain(const std::string& message) {
    std::cerr << "quellane-batch : " << message << '\n';
}

bool ShowProgress(bool quiet) {
    return !quiet && ::isatty(STDERR_FILENO) != 0;
}

// How every command ends: it prints its lines, or in their place the one output that goes to
// standard output, and its warnings; checks that standard output took them; then commits its
// files. Any step that fails makes the exit status 1, the others still done.
int Finish(const CommandReport& report, CommandOutputs& outputs) {
    for (const std::string& warning : report.warnings) {
        Complain(warning);
    }
    if (const CommandOutput* printed = outputs.Printed()) {
        std::cout << printed->bytes;
    } else {
        for (const std::string& line : report.lines) {
            std::cout << line << '\n';
        }
    }
    // Standard output is often a file too (one per point on a cluster): a full disk is an error.
    bool written = static_cast<bool>(std::cout.flush());
    if (!written) {
        Complain("erreur lors de l'écriture sur la sortie standard");
    }
    for (const std::string& failure : outputs.Commit()) {
        Complain(failure);
        written = false;
    }
    return written ? ExitSuccess : ExitFileError;
}

// The outputs checked before anything runs: false, said, when one cannot be written.
bool Usable(CommandOutputs& outputs) {
    if (std::string refusal = outputs.Refusal(); !refusal.empty()) {
        Complain(refusal);
        return false;
    }
    return true;
}

int RunResearch(const RunOptions& options) {
    CommandOutputs outputs(options);
    if (!Usable(outputs)) {
        return ExitFileError;
    }
    const ResearchCommand command(options, SeedOrTime(options.seed));
    ProgressBar bar(stderr, ShowProgress(options.quiet), command.Ticks());
    const CommandReport report = command.Run(
        options.json,
        [&bar](const ResearchProgress& progress) {
            const ResearchWork work = WorkOf(progress);
            bar.Update(work.done, work.total, ResearchCounter(progress));
        },
        outputs);
    bar.Finish();
    return Finish(report, outputs);
}

int RunMergeCommand(const MergeOptions& options) {
    CommandOutputs outputs(options);
    if (!Usable(outputs)) {
        return ExitFileError;
    }
    return Allocating("les points à fusionner", [&] {
        std::vector<JsonLine> lines;
        if (const std::string error = ReadMergeInputs(options.inputs, lines); !error.empty()) {
            Complain("merge : " + error);
            return ExitFileError;
        }
        MergedRun merged = MergePointLines(lines);
        if (!merged.error.empty()) {
            Complain("merge : " + merged.error);
            return ExitFileError;
        }
        return Finish(ReportCommand(merged.plan, std::move(merged.points), options.json,
                                    options.plotStyle, outputs),
                      outputs);
    });
}

// A generated microstructure: its file is written first, since the lines say what its pages
// hold, counted as they are written.
int RunGenerate(const GenerateOptions& options) {
    CommandOutput output(options.outPath);
    if (std::string refusal = output.Refusal(); !refusal.empty()) {
        Complain(refusal);
        return ExitFileError;
    }
    GenerateCommand command(options.request);
    ProgressBar bar(stderr, ShowProgress(options.quiet), command.Work());
    const auto progress = [&bar](std::int64_t done, std::int64_t total) {
        bar.Update(done, total, "étapes " + std::to_string(done) + "/" + std::to_string(total));
    };
    command.Prepare(progress);
    command.WriteInto(output, progress);
    const std::string failure = output.Commit();
    bar.Finish();
    if (!failure.empty()) {
        Complain(failure);
        return ExitFileError;
    }
    CommandReport report{command.Report(options.json, options.outPath), {}};
    CommandOutputs none(MergeOptions{});
    return Finish(report, none);
}

int Run(RunOptions options) {
    bool unreadable = false;
    if (std::string refusal = ReadSpecimen(options, unreadable); !refusal.empty()) {
        Complain(Quoted(options.specimenPath) + " : " + Printable(refusal));
        return unreadable ? ExitFileError : ExitUsage;
    }
    if (options.Research()) {
        return RunResearch(options);
    }
    CommandOutputs outputs(options);
    if (!Usable(outputs)) {
        return ExitFileError;
    }
    ProgressBar bar(stderr, ShowProgress(options.quiet), TicksToRun(options));
    BatchResult result;
    const CommandReport report = RunPlainCommand(
        options, SeedOrTime(options.seed), options.json,
        [&bar](std::int64_t done) { bar.Update(done); }, outputs, result);
    bar.Finish();
    return Finish(report, outputs);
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
        case ParsedCommandLine::Action::Generate:
        case ParsedCommandLine::Action::Run:
            break;
    }
    try {
        if (parsed.action == ParsedCommandLine::Action::Merge) {
            return RunMergeCommand(parsed.merge);
        }
        if (parsed.action == ParsedCommandLine::Action::Generate) {
            return RunGenerate(parsed.generate);
        }
        return Run(parsed.options);
    } catch (const CommandRefusal& refusal) {
        Complain(refusal.message);
        return ExitFileError;
    } catch (const OutOfMemory& failure) {
        Complain("mémoire insuffisante pour " + failure.what);
        return ExitFileError;
    } catch (const std::bad_alloc&) {
        Complain("mémoire insuffisante");
        return ExitFileError;
    }
}
