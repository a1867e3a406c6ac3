// quellane-batch: the simulation without a window, for scripted and reproducible runs.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <new>
#include <optional>
#include <span>
#include <streambuf>
#include <string>
#include <vector>

#include "analysis/SlabExchange.h"
#include "batch/BatchOptions.h"
#include "batch/ProgressBar.h"
#include "research/Command.h"
#include "research/GenerateCommand.h"
#include "research/Merge.h"
#include "research/Printable.h"
#if QUELLANE_MPI
#include "distributed/MpiSession.h"
#endif

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitFileError = 1;
constexpr int ExitUsage = 2;

void Complain(const std::string& message) {
    std::cerr << "quellane-batch : " << message << '\n';
}

// The ranks of the MPI job this process is one of; none when it runs alone. Only rank 0 prints
// and writes, but for each rank's piece of a field; every rank takes the same decisions in the
// same order, and ends with the same status.
SlabExchange* g_ranks = nullptr;
// Of them, those on this machine, which share its memory.
int g_ranksOnNode = 1;

bool Shared() {
    return g_ranks != nullptr && g_ranks->Ranks() > 1;
}

int Rank() {
    return g_ranks != nullptr ? g_ranks->Rank() : 0;
}

bool ShowProgress(bool quiet) {
    return !quiet && Rank() == 0 && ::isatty(STDERR_FILENO) != 0;
}

// The refusal of the lowest rank that refuses a step, or "": a step that one rank alone refuses
// (a file it cannot read, its machine's memory) stops them all, and rank 0 says why.
std::string Agreed(const std::string& refusal) {
    return Shared() ? g_ranks->FirstMessage(refusal) : refusal;
}
bool AgreedFlag(bool flag) {
    return Shared() ? g_ranks->Any(flag) : flag;
}

#if QUELLANE_MPI
// The worst status of every rank's, which all of them exit with.
int AgreedStatus(int status) {
    if (!Shared()) {
        return status;
    }
    std::vector<std::int64_t> all(static_cast<std::size_t>(g_ranks->Ranks()));
    const std::int64_t own = status;
    g_ranks->GatherAll(SlabExchange::Bytes(std::span<const std::int64_t>(&own, 1)),
                       SlabExchange::Bytes(std::span(all)),
                       std::vector<std::size_t>(all.size(), sizeof own));
    return static_cast<int>(*std::max_element(all.begin(), all.end()));
}
#endif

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
    std::string failures;
    for (const std::string& failure : outputs.Commit()) {
        failures += (failures.empty() ? "" : "\n") + failure;
    }
    // A rank's piece of a field that could not be written, said by rank 0.
    if (const std::string failure = Agreed(failures); !failure.empty()) {
        Complain(failure);
        written = false;
    }
    return written ? ExitSuccess : ExitFileError;
}

// The outputs checked before anything runs, on every rank: false, said, when one cannot be
// written.
bool Usable(CommandOutputs& outputs) {
    if (const std::string refusal = Agreed(outputs.Refusal()); !refusal.empty()) {
        Complain(refusal);
        return false;
    }
    return true;
}

int RunResearch(const RunOptions& options) {
    CommandOutputs outputs(options, Rank());
    if (!Usable(outputs)) {
        return ExitFileError;
    }
    std::uint32_t seed = SeedOrTime(options.seed);
    if (Shared()) {
        // Rank 0's clock, so that every rank draws the same lattices.
        g_ranks->Broadcast(SlabExchange::Bytes(std::span<std::uint32_t>(&seed, 1)), 0);
    }
    const ResearchCommand command(options, seed, g_ranks);
    ProgressBar bar(stderr, ShowProgress(options.quiet), command.Ticks());
    CommandReport report;
    // Rank 0 alone draws the figure, and may find it cannot: then no rank writes anything.
    std::string refusal;
    try {
        report = command.Run(
            options.json,
            [&bar](const ResearchProgress& progress) {
                const ResearchWork work = WorkOf(progress);
                bar.Update(work.done, work.total, ResearchCounter(progress));
            },
            outputs);
    } catch (const CommandRefusal& figure) {
        refusal = figure.message;
    }
    bar.Finish();
    if (refusal = Agreed(refusal); !refusal.empty()) {
        Complain(refusal);
        return ExitFileError;
    }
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
    const std::string refusal = Agreed(ReadSpecimen(options, unreadable, g_ranks));
    unreadable = AgreedFlag(unreadable);
    if (!refusal.empty()) {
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

// What a failure that the other ranks cannot know of ends with: alone, its status; over
// several ranks, the message on this rank's own standard error and the whole job stopped.
std::function<int(const std::string&, int)> g_fail = [](const std::string& message, int status) {
    Complain(message);
    return status;
};

int RunCommandLine(int argc, char** argv) {
    const ParsedCommandLine parsed =
        ParseBatchArguments(std::vector<std::string>(argv + 1, argv + argc),
                            g_ranks ? g_ranks->Ranks() : 1, g_ranksOnNode);
    // A --phases @FILE or a memory plan can fail on one machine of a job only.
    if (const std::string error =
            Agreed(parsed.action == ParsedCommandLine::Action::Error ? parsed.error : "");
        !error.empty()) {
        Complain(error);
        return ExitUsage;
    }
    switch (parsed.action) {
        case ParsedCommandLine::Action::Help:
            std::cout << HelpText();
            return ExitSuccess;
        case ParsedCommandLine::Action::Version:
            std::cout << "quellane-batch " QUELLANE_VERSION "\n";
            return ExitSuccess;
        case ParsedCommandLine::Action::Error:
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
        // Found after the run, by rank 0 alone, which writes the figure.
        Complain(refusal.message);
        return ExitFileError;
    } catch (const OutOfMemory& failure) {
        return g_fail("mémoire insuffisante pour " + failure.what, ExitFileError);
    } catch (const std::bad_alloc&) {
        return g_fail("mémoire insuffisante", ExitFileError);
    } catch (const std::runtime_error& failure) {
        // An exchange between the ranks that failed (MpiFailure).
        return g_fail(failure.what(), ExitFileError);
    }
}

#if QUELLANE_MPI
// Takes what is written on a stream and drops it: the standard output and error of every rank
// but rank 0.
class Discarded final : public std::streambuf {
  protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
};
#endif

}  // namespace

int main(int argc, char** argv) {
#if QUELLANE_MPI
    std::optional<MpiSession> session;
    try {
        session.emplace(argc, argv);
    } catch (const MpiFailure& failure) {
        Complain(failure.what());
        return ExitFileError;
    }
    g_ranks = session->Exchange();
    g_ranksOnNode = session->RanksOnNode();
    std::streambuf* const output = std::cout.rdbuf();
    std::streambuf* const error = std::cerr.rdbuf();
    Discarded discarded;
    if (Shared()) {
        g_fail = [&session, error](const std::string& message, int status) -> int {
            std::cerr.rdbuf(error);
            Complain("processus " + std::to_string(Rank()) + " : " + message);
            session->Abort(status);
        };
        if (Rank() != 0) {
            std::cout.rdbuf(&discarded);
            std::cerr.rdbuf(&discarded);
        }
    }
    const int status = AgreedStatus(RunCommandLine(argc, argv));
    std::cout.rdbuf(output);
    std::cerr.rdbuf(error);
    return status;
#else
    return RunCommandLine(argc, argv);
#endif
}
