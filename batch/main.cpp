// quellane-batch: the simulation without a window, for scripted and reproducible runs.

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "batch/BatchOptions.h"
#include "batch/BatchRun.h"
#include "batch/ProgressBar.h"
#include "core/AtomicFile.h"
#include "core/BreakthroughCsv.h"
#include "render/Scene.h"

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitFileError = 1;
constexpr int ExitUsage = 2;

void Complain(const std::string& message) {
    std::cerr << "quellane-batch : " << message << '\n';
}

// An output file asked for on the command line, held open from the start so that a path that
// cannot be written is known before the run rather than after it.
struct Output {
    std::string path;
    std::optional<AtomicFile> file;

    explicit Output(const std::string& p) : path(p) {
        if (!path.empty()) {
            file.emplace(path);
        }
    }
    bool Usable() const { return path.empty() || file->IsOpen(); }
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

int Run(const BatchOptions& options) {
    Output csv(options.csvPath);
    Output bmp(options.bmpPath);
    for (const Output* output : {&csv, &bmp}) {
        if (!output->Usable()) {
            Complain("impossible d'ouvrir en écriture le fichier « " + output->path + " »");
            return ExitFileError;
        }
    }

    const std::uint32_t seed =
        options.seed.value_or(static_cast<std::uint32_t>(std::time(nullptr)));
    ProgressBar bar(stderr, !options.quiet && ::isatty(STDERR_FILENO) != 0, TicksToRun(options));
    const BatchResult result =
        RunBatch(options, seed, [&bar](std::int64_t done) { bar.Update(done); });
    bar.Finish();

    bool written = csv.Commit(FormatBreakthroughCsv(*result.lattice, options.settings));
    if (!options.bmpPath.empty()) {
        written = bmp.Commit(FrameBytes(result, options.settings)) && written;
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
        case ParsedCommandLine::Action::Run:
            break;
    }
    try {
        return Run(parsed.options);
    } catch (const std::bad_alloc&) {
        Complain("mémoire insuffisante pour un réseau de cette taille");
        return ExitFileError;
    }
}
