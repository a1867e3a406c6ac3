#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/AtomicFile.h"
#include "research/BatchRun.h"
#include "research/ResearchRun.h"
#include "research/RunOptions.h"

// What a command does, from its options to the bytes of its outputs, written once for both
// fronts: the command line prints and exits with a status, Python returns and raises.

// Memory ran out while allocating what, a French phrase for the message ("un réseau de 70 ×
// 80 (--rows, --columns)").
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

// An output a command writes: a file, checked when it is asked for, so that a path that cannot
// be written is known before the run rather than after it; or standard output, which the front
// prints.
class CommandOutput {
  public:
    explicit CommandOutput(std::string path);

    bool Wanted() const { return !path.empty(); }
    bool ToStandardOutput() const { return path == StandardOutput; }
    // "impossible d'ouvrir en écriture le fichier « … »" when the file cannot be written, or "".
    std::string Refusal() const;
    // The output for a message: what it holds, where it goes and the option that asks for it
    // ("l'image BMP « x.bmp » (--bmp)", "… sur la sortie standard (--bmp)").
    std::string Named(const std::string& what, const char* option) const;
    // Writes the bytes, or what the writer writes, into the file (nothing for standard output):
    // "erreur lors de l'écriture du fichier « … »" when that fails, "mémoire insuffisante pour
    // écrire le fichier « … »" when the writer runs out of memory, or "".
    std::string Commit();

    std::string bytes;  // what the command leaves in it
    // When set, what writes the file in place of bytes, as it goes, from what the command left
    // (the run's lattice), which lives until the commit.
    AtomicFile::Writer writer;

  private:
    std::string path;  // empty: not asked for
    std::optional<AtomicFile> file;
};

// Every output a run or a merge may write, by what it holds; those not asked for stay unwanted.
struct CommandOutputs {
    CommandOutput table;       // the breakthrough CSV of a plain run, the points' CSV otherwise
    CommandOutput frame;       // a plain run's frame, BMP
    CommandOutput specimen;    // a plain run's specimen image
    CommandOutput plot;        // the points' SVG figure
    CommandOutput field;       // the field file, .vti; over several ranks the .pvti
    CommandOutput fieldPiece;  // over several ranks, this rank's piece of the field (.vti)

    // Over several ranks (RunOptions::ranks), those of rank: rank 0 writes every output but
    // the other ranks' pieces of the field, and each rank its own piece.
    explicit CommandOutputs(const RunOptions& options, int rank = 0);
    explicit CommandOutputs(const MergeOptions& options);

    // In the order they are committed.
    std::vector<CommandOutput*> All();
    // The refusal of the first wanted output that cannot be written, or "".
    std::string Refusal();
    // The one output that goes to standard output, if any.
    const CommandOutput* Printed();
    // Writes every file, all of them even when one fails: the failures' messages.
    std::vector<std::string> Commit();
};

// What a command prints: its lines (the result line or object, or one per point) and the
// warnings that go with them.
struct CommandReport {
    std::vector<std::string> lines;
    std::vector<std::string> warnings;
};

// A figure asked for that cannot be drawn: nothing was written.
struct CommandRefusal {
    std::string message;
};

// The seed of a run: the options', or the current time, as the desktop program takes it.
std::uint32_t SeedOrTime(const std::optional<std::uint32_t>& seed);

// Reads the specimen the options name into them, named so by allocations ("" when they name
// none); answers why it cannot be the run's specimen, or "". unreadable tells a file that could
// not be read from one that is no specimen. With the ranks of exchange sharing the run (but for
// a tracer walk, which holds the whole lattice), each reads its window of the layers
// (RunOptions::specimenWindow); every rank must then call it.
std::string ReadSpecimen(RunOptions& options, bool& unreadable, SlabExchange* exchange = nullptr);

// A plain run on the options, ticked with the seed: the lattice as its last tick left it, the
// bytes of its outputs and its result line (or JSON object, when json).
CommandReport RunPlainCommand(const RunOptions& options, std::uint32_t seed, bool json,
                              const ProgressCallback& progress, CommandOutputs& outputs,
                              BatchResult& result);

// A research run, the points that the options choose of its plan.
class ResearchCommand {
  public:
    // exchange: the ranks of an MPI job that share each lattice; none for this process alone.
    ResearchCommand(const RunOptions& options, std::uint32_t seed,
                    SlabExchange* exchange = nullptr);

    const ResearchPlan& Plan() const { return plan; }
    // Every tick the chosen points' replicas will run, as far as it is known before the run.
    std::int64_t Ticks() const;

    // Runs the replicas on the options' jobs, fills the outputs' bytes and answers the lines
    // (JSON objects when json). Throws CommandRefusal for a figure that cannot be drawn.
    CommandReport Run(bool json, const ResearchProgressCallback& progress,
                      CommandOutputs& outputs) const;

  private:
    // The field of a point into its output, or over several ranks this rank's piece of it and,
    // on rank 0, the .pvti.
    void WriteField(const LatticeField& field, const SimSettings& settings,
                    CommandOutputs& outputs) const;

    const RunOptions& options;
    ResearchPlan plan;
    std::vector<int> points;
};

// The reports of points run to plan (a research run's, or merge's), into lines and the outputs'
// bytes. Throws CommandRefusal for a figure that cannot be drawn.
CommandReport ReportCommand(const ResearchPlan& plan, std::vector<ResearchPoint> points, bool json,
                            const PlotStyle& style, CommandOutputs& outputs);
