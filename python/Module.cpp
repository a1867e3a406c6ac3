// quellane._quellane: the runs, specimens and analyses of quellane-batch for Python. The runs
// read their options from a command line that the package builds from keyword arguments, so
// that quellane-batch's option table checks them with its own ranges and messages, and they
// answer the JSON that quellane-batch writes. Every run releases the GIL.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/MeanFieldReference.h"
#include "analysis/PoreConnectivity.h"
#include "batch/BatchOptions.h"
#include "batch/ProgressBar.h"
#include "core/Random.h"
#include "core/WalkMoves.h"
#include "python/Interrupt.h"
#include "research/BatchRun.h"
#include "research/Command.h"
#include "research/FieldQuantities.h"
#include "research/GenerateCommand.h"
#include "research/Printable.h"
#include "research/ResearchRun.h"
#include "research/SpecimenAxes.h"
#include "specimen/Specimen.h"

namespace py = pybind11;

namespace {

// A specimen as Python holds it: the pore space, and the name that the JSON gives it in place
// of an image's path.
struct PySpecimen {
    std::shared_ptr<const Specimen> specimen;
    std::string name;
};

// A specimen in a message: "l'éprouvette « name »".
std::string SpecimenNamed(const std::string& name) {
    return "l'éprouvette " + Quoted(name);
}

// The options of a command line, or a ValueError with quellane-batch's message.
RunOptions ParseOptions(const std::vector<std::string>& arguments) {
    ParsedCommandLine parsed = ParseBatchArguments(arguments);
    if (parsed.action == ParsedCommandLine::Action::Error) {
        throw py::value_error(parsed.error);
    }
    return std::move(parsed.options);
}

// Splits an array of grey levels (rows x width, or layers x rows x width for a volume; top row
// first, white the brightest level of its scale; bool, uint8 or uint16, C-contiguous) into pore
// and solid by the rules of an image given to --specimen; arguments give --pore, --threshold and
// --direction. The array is read in place, a page at a time, so that a numpy.memmap of a raw
// volume costs the specimen's bit a cell and one page.
PySpecimen SpecimenFromLevels(const py::array& levels, std::uint32_t white,
                              const std::vector<std::string>& arguments, std::string name) {
    if (levels.ndim() != 2 && levels.ndim() != 3) {
        throw py::value_error(
            "une éprouvette est un tableau à 2 dimensions (lignes, colonnes) "
            "ou à 3 (couches, lignes, colonnes), pas " +
            std::to_string(levels.ndim()));
    }
    const bool wide = levels.dtype().is(py::dtype::of<std::uint16_t>());
    if (!wide && levels.itemsize() != 1) {
        throw py::type_error("une éprouvette se lit d'un tableau bool, uint8 ou uint16");
    }
    if ((levels.flags() & py::array::c_style) == 0) {
        throw py::value_error(
            "une éprouvette se lit d'un tableau contigu (numpy.ascontiguousarray)");
    }
    const RunOptions options = ParseOptions(arguments);
    const bool volume = levels.ndim() == 3;
    const int pages = volume ? static_cast<int>(levels.shape(0)) : 1;
    GreyImage page;
    page.height = static_cast<int>(levels.shape(volume ? 1 : 0));
    page.width = static_cast<int>(levels.shape(volume ? 2 : 1));
    page.white = white;
    const std::string error = SpecimenSizeRefusal(page.width, page.height, pages, options.direction,
                                                  LatticeSpecimenLimits());
    if (!error.empty()) {
        throw py::value_error(error);
    }
    return Allocating(SpecimenNamed(name), [&] {
        SpecimenBuilder builder(options.phaseRule, options.direction);
        builder.Begin(page.width, page.height, pages);
        const std::size_t pageLevels =
            static_cast<std::size_t>(page.width) * static_cast<std::size_t>(page.height);
        page.levels.resize(pageLevels);
        const auto* bytes = static_cast<const std::uint8_t*>(levels.data());
        const auto* words = static_cast<const std::uint16_t*>(levels.data());
        for (std::size_t at = 0; at < static_cast<std::size_t>(pages) * pageLevels;
             at += pageLevels) {
            for (std::size_t k = 0; k < pageLevels; ++k) {
                page.levels[k] = wide ? words[at + k] : bytes[at + k];
            }
            builder.AddPage(page);
        }
        SpecimenRead read = builder.Finish();
        if (!read.specimen) {
            throw py::value_error(read.error);
        }
        return PySpecimen{std::make_shared<const Specimen>(std::move(*read.specimen)),
                          std::move(name)};
    });
}

// The specimen columns of the lattice that the settings and --seed give quellane-batch.
PySpecimen RandomSpecimen(const std::vector<std::string>& arguments, std::string name) {
    const RunOptions options = ParseOptions(arguments);
    return Allocating(SpecimenNamed(name), [&] {
        CLattice lattice(options.settings, 0);
        SeedRandom(options.seed.value_or(0));
        SeedLattice(lattice, options.settings);
        return PySpecimen{std::make_shared<const Specimen>(SpecimenOfLattice(lattice)),
                          std::move(name)};
    });
}

// A lattice with the specimen in its specimen columns and an empty reservoir, for the analyses
// of its pore space, which go through the default moves of its layers: the plane walk's eight,
// a volume's six faces.
CLattice LatticeOf(const Specimen& specimen) {
    SimSettings settings = {};
    FitLatticeToSpecimen(settings, specimen);
    settings.moves = DefaultMoves(settings.layers);
    CLattice lattice(settings, 0);
    SeedLatticeOnSpecimen(lattice, settings, specimen);
    return lattice;
}

// A copy of the specimen's cells, which it holds a bit each, as a read-only bool array, top row
// first: (rows, width), or (layers, rows, width) for a volume.
py::array CellsArray(const PySpecimen& specimen) {
    const Specimen& s = *specimen.specimen;
    const auto width = static_cast<py::ssize_t>(s.Width());
    const auto rows = static_cast<py::ssize_t>(s.Rows());
    const auto layers = static_cast<py::ssize_t>(s.Layers());
    py::array_t<bool> cells(layers == 1 ? std::vector<py::ssize_t>{rows, width}
                                        : std::vector<py::ssize_t>{layers, rows, width});
    bool* out = cells.mutable_data();
    for (int layer = 1; layer <= s.Layers(); ++layer) {
        for (int row = s.Rows(); row >= 1; --row) {
            for (int column = 1; column <= s.Width(); ++column) {
                *out++ = s.IsPore(row, column, layer);
            }
        }
    }
    cells.attr("flags").attr("writeable") = false;
    return cells;
}

// The level of each cell's phase, top row first as CellsArray lays the cells out: uint8 when
// every level of the table fits a byte, uint16 otherwise; None for a specimen without phases.
template <typename Level>
py::array LevelsOfPhases(const Specimen& s) {
    const auto width = static_cast<py::ssize_t>(s.Width());
    const auto rows = static_cast<py::ssize_t>(s.Rows());
    const auto layers = static_cast<py::ssize_t>(s.Layers());
    py::array_t<Level> labels(layers == 1 ? std::vector<py::ssize_t>{rows, width}
                                          : std::vector<py::ssize_t>{layers, rows, width});
    Level* out = labels.mutable_data();
    for (int layer = 1; layer <= s.Layers(); ++layer) {
        for (int row = s.Rows(); row >= 1; --row) {
            for (int column = 1; column <= s.Width(); ++column) {
                const auto phase = static_cast<std::size_t>(s.PhaseAt(row, column, layer));
                *out++ = static_cast<Level>(s.Phases()[phase].level);
            }
        }
    }
    labels.attr("flags").attr("writeable") = false;
    return labels;
}

py::object LabelsArray(const PySpecimen& specimen) {
    const Specimen& s = *specimen.specimen;
    if (!s.HasPhases()) {
        return py::none();
    }
    const bool bytes = std::all_of(s.Phases().begin(), s.Phases().end(),
                                   [](const Phase& p) { return p.level <= 255; });
    return bytes ? LevelsOfPhases<std::uint8_t>(s) : LevelsOfPhases<std::uint16_t>(s);
}

// R x C x L values of a lattice, layer 1 and row 1 first, as an array with the top row first:
// (rows, columns) for one layer, (layers, rows, columns) for a volume.
template <typename Value>
py::array_t<Value> TopRowFirst(const std::vector<Value>& values, int rows, int columns,
                               int layers) {
    py::array_t<Value> array({layers, rows, columns});
    auto out = array.template mutable_unchecked<3>();
    std::size_t at = 0;
    for (int layer = 0; layer < layers; ++layer) {
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                out(layer, rows - 1 - row, column) = values[at++];
            }
        }
    }
    if (layers == 1) {
        return array.attr("reshape")(rows, columns);
    }
    return array;
}

// The lattice's cells, top row first: (rows, columns) for one layer, (layers, rows, columns)
// for a volume.
py::array_t<std::int8_t> LatticeCells(const CLattice& lattice) {
    std::vector<std::int8_t> cells;
    cells.reserve(static_cast<std::size_t>(lattice.rows) *
                  static_cast<std::size_t>(lattice.columns) *
                  static_cast<std::size_t>(lattice.layers));
    for (int layer = 1; layer <= lattice.layers; ++layer) {
        for (int row = 1; row <= lattice.rows; ++row) {
            for (int column = 1; column <= lattice.columns; ++column) {
                cells.push_back(lattice.GetCell(row, column, layer));
            }
        }
    }
    return TopRowFirst(cells, lattice.rows, lattice.columns, lattice.layers);
}

[[noreturn]] void RaiseOSError(const std::string& message) {
    PyErr_SetString(PyExc_OSError, message.c_str());
    throw py::error_already_set();
}

// The outputs of a run, checked before it as quellane-batch checks them: a file that cannot be
// written is an OSError with the program's message.
void CheckOutputs(CommandOutputs& outputs) {
    // Python prints nothing: "-", standard output on the command line, would be lost.
    if (outputs.Printed() != nullptr) {
        throw py::value_error(
            "« - » est la sortie standard de quellane-batch ; depuis Python, donnez un nom de "
            "fichier");
    }
    if (std::string refusal = outputs.Refusal(); !refusal.empty()) {
        RaiseOSError(refusal);
    }
}

// Writes every file with the GIL released; the last failure is an OSError.
void CommitOrRaise(CommandOutputs& outputs) {
    std::vector<std::string> failures;
    {
        const py::gil_scoped_release released;
        failures = outputs.Commit();
    }
    if (!failures.empty()) {
        RaiseOSError(failures.back());
    }
}

RunOptions OptionsOf(const std::vector<std::string>& arguments, const PySpecimen* specimen) {
    RunOptions options = ParseOptions(arguments);
    if (specimen != nullptr) {
        if (std::string refusal = UseSpecimen(options, *specimen->specimen); !refusal.empty()) {
            throw py::value_error(refusal);
        }
        options.specimenPath = specimen->name;
        if (options.allDirections) {
            options.axes = EveryAxis(options.specimen);
        }
    }
    return options;
}

// A plain run: its JSON object, its breakthrough series (a view of the run's own samples) and
// its final lattice. report, when not None, is told the run's progress (InterruptCheck).
py::tuple Run(const std::vector<std::string>& arguments, const PySpecimen* specimen,
              py::handle report) {
    const RunOptions options = OptionsOf(arguments, specimen);
    auto result = std::make_unique<BatchResult>();
    CommandOutputs outputs(options);
    CheckOutputs(outputs);
    CommandReport lines;
    {
        const py::gil_scoped_release released;
        InterruptCheck interrupted(report);
        const std::int64_t ticks = TicksToRun(options);
        lines = RunPlainCommand(
            options, SeedOrTime(options.seed), true,
            [&interrupted, ticks](std::int64_t done) { interrupted(done, ticks); }, outputs,
            *result);
    }
    CommitOrRaise(outputs);

    py::array_t<std::int8_t> lattice = LatticeCells(*result->lattice);
    BreakthroughSeries& series = result->lattice->series;
    const auto samples = static_cast<py::ssize_t>(series.sampleCount);
    std::int32_t* data = series.samples.data();
    py::capsule owner(result.release(), [](void* run) { delete static_cast<BatchResult*>(run); });
    return py::make_tuple(lines.lines.front(),
                          py::array_t<std::int32_t>({samples}, {sizeof(std::int32_t)}, data, owner),
                          lattice);
}

// A research run: the JSON line of each point, and the warnings that quellane-batch prints.
// report, when not None, is told the run's progress (InterruptCheck).
std::pair<std::vector<std::string>, std::vector<std::string>> Research(
    const std::vector<std::string>& arguments, const PySpecimen* specimen, py::handle report) {
    const RunOptions options = OptionsOf(arguments, specimen);
    CommandOutputs outputs(options);
    CheckOutputs(outputs);
    CommandReport lines;
    {
        const py::gil_scoped_release released;
        InterruptCheck interrupted(report);
        const ResearchCommand command(options, SeedOrTime(options.seed));
        lines = command.Run(
            true, [&interrupted](const ResearchProgress& progress) { interrupted(progress); },
            outputs);
    }
    CommitOrRaise(outputs);
    return {std::move(lines.lines), std::move(lines.warnings)};
}

// The axes a specimen is crossed along: "x" and "y", and "z" for a volume.
std::vector<std::string> AxisNames(const PySpecimen& specimen) {
    std::vector<std::string> names;
    for (const FlowDirection axis : SpecimenAxes(specimen.specimen->Layers())) {
        names.push_back(AxisName(axis));
    }
    return names;
}

// The mean-field coefficient along the axis named direction, the concentration field laid over
// the specimen's lattice along x (ConcentrationAlongX) and the moves the solve went through.
// The sides named so ("walls", "periodic"), or a ValueError.
Sides SidesNamed(const std::string& name) {
    for (std::size_t k = 0; k < std::size(SidesNames); ++k) {
        if (SidesNames[k] == name) {
            return static_cast<Sides>(k);
        }
    }
    throw py::value_error("sides : " + Quoted(name) + " n'est ni walls ni periodic");
}

py::object Reference(const PySpecimen& specimen, const std::string& direction,
                     const std::string& sides) {
    const std::vector<std::string> names = AxisNames(specimen);
    if (std::find(names.begin(), names.end(), direction) == names.end()) {
        throw py::value_error("direction : " + Quoted(direction) + " n'est pas un axe de " +
                              SpecimenNamed(specimen.name) + " (" +
                              (names.size() > 2 ? "x, y ou z" : "x ou y, une éprouvette plane") +
                              ", ou all)");
    }
    const FlowDirection axis = *AxisNamed(direction);
    std::optional<MeanFieldReference> reference;
    std::optional<CLattice> lattice;
    {
        const py::gil_scoped_release released;
        InterruptCheck interrupted;
        reference =
            Allocating("la référence en champ moyen de " + SpecimenNamed(specimen.name), [&] {
                lattice.emplace(LatticeOf(Oriented(*specimen.specimen, axis)));
                MeanFieldOptions options;
                options.jobs = static_cast<int>(std::thread::hardware_concurrency());
                options.sides = SidesNamed(sides);
                options.concentration = true;
                options.progress = [&interrupted](int, double) { interrupted(); };
                std::optional<MeanFieldReference> solved =
                    SolveMeanFieldReference(*lattice, options);
                if (solved) {
                    solved->concentration =
                        ConcentrationAlongX(solved->concentration, *specimen.specimen, axis);
                }
                return solved;
            });
    }
    if (!reference) {
        return py::none();
    }
    const Specimen& s = *specimen.specimen;
    return py::make_tuple(reference->coefficient,
                          TopRowFirst(reference->concentration, s.Rows(),
                                      s.Width() + FirstSpecimenColumn, s.Layers()),
                          lattice->moves);
}

py::object MeasuredPorosities(const PySpecimen& specimen) {
    const auto [measured, percolates] =
        Allocating("les porosités de " + SpecimenNamed(specimen.name), [&] {
            const CLattice lattice = LatticeOf(*specimen.specimen);
            const PoreConnectivity connectivity(lattice);
            return std::pair(MeasurePorosities(lattice, connectivity), connectivity.Percolates());
        });
    return py::make_tuple(measured.realised, measured.connected, percolates);
}

// Each phase of a specimen, in the order of its table: (level, name, diffusivity, fraction of
// the cells, fraction that is of the phase and joins reservoir and exit through the default
// moves, as MeasuredPorosities counts); empty without phases.
std::vector<py::tuple> PhasesOf(const PySpecimen& specimen) {
    const std::vector<PhaseFraction> fractions =
        Allocating("les phases de " + SpecimenNamed(specimen.name), [&] {
            const CLattice lattice = LatticeOf(*specimen.specimen);
            return MeasurePhaseFractions(*specimen.specimen, PoreConnectivity(lattice));
        });
    std::vector<py::tuple> phases;
    for (std::size_t k = 0; k < fractions.size(); ++k) {
        const Phase& phase = specimen.specimen->Phases()[k];
        phases.push_back(py::make_tuple(phase.level, phase.name, phase.diffusivity,
                                        fractions[k].fraction, fractions[k].connected));
    }
    return phases;
}

// The microstructure that `quellane-batch generate` with these arguments (KIND first, then
// its options but --out) writes, as the levels of its image, (rows, width) or (layers, rows,
// width), top row first, and the JSON line that generate --json prints of it, with name for
// its file. quellane-batch's option table checks the arguments, with its messages.
py::tuple Generate(const std::vector<std::string>& arguments, const std::string& name) {
    std::vector<std::string> line = {"generate"};
    line.insert(line.end(), arguments.begin(), arguments.end());
    // generate needs a file to write; the levels stand for it here, whatever the name.
    line.emplace_back("--out=levels");
    const ParsedCommandLine parsed = ParseBatchArguments(line);
    if (parsed.action == ParsedCommandLine::Action::Help) {
        // A kind that reads as --help: the message of a missing kind.
        throw py::value_error(ParseBatchArguments({"generate"}).error);
    }
    if (parsed.action != ParsedCommandLine::Action::Generate) {
        throw py::value_error(parsed.error);
    }
    const GeneratorRequest& request = parsed.generate.request;
    auto levels = std::make_unique<std::vector<std::uint8_t>>();
    std::string report;
    {
        const py::gil_scoped_release released;
        InterruptCheck interrupted;
        const auto progress = [&interrupted](std::int64_t, std::int64_t) { interrupted(); };
        GenerateCommand command(request);
        command.Prepare(progress);
        *levels = command.Levels(progress);
        report = command.Report(true, name).front();
    }
    const std::vector<py::ssize_t> shape =
        request.pages == 1 ? std::vector<py::ssize_t>{request.height, request.width}
                           : std::vector<py::ssize_t>{request.pages, request.height, request.width};
    std::uint8_t* data = levels->data();
    py::capsule owner(levels.release(),
                      [](void* bytes) { delete static_cast<std::vector<std::uint8_t>*>(bytes); });
    return py::make_tuple(py::array_t<std::uint8_t>(shape, data, owner), report);
}

// D0 of a neighbourhood of moves cells, for the derived quantities; a count that no lattice
// walks with is a ValueError rather than the eight moves' D0.
double MovesFreeDiffusivity(int moves) {
    if (!IsMoveCount(moves, 1) && !IsMoveCount(moves, 2)) {
        throw py::value_error("moves : " + std::to_string(moves) +
                              " n'est pas un nombre de voisins de la marche (" +
                              std::string(MoveCountsText) + ")");
    }
    return FreeDiffusivity(moves);
}

}  // namespace

PYBIND11_MODULE(_quellane, m) {
    m.doc() = "The C++ side of the quellane package; use the package itself.";
    m.attr("__version__") = QUELLANE_VERSION;
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) {
                std::rethrow_exception(thrown);
            }
        } catch (const CommandRefusal& refusal) {
            PyErr_SetString(PyExc_ValueError, refusal.message.c_str());
        } catch (const OutOfMemory& failure) {
            PyErr_SetString(PyExc_MemoryError,
                            ("mémoire insuffisante pour " + failure.what).c_str());
        }
    });

    py::class_<PySpecimen>(m, "Specimen")
        .def_static("from_levels", &SpecimenFromLevels)
        .def_static("random", &RandomSpecimen)
        .def_property_readonly("rows", [](const PySpecimen& s) { return s.specimen->Rows(); })
        .def_property_readonly("width", [](const PySpecimen& s) { return s.specimen->Width(); })
        .def_property_readonly(
            "columns",
            [](const PySpecimen& s) { return s.specimen->Width() + FirstSpecimenColumn; })
        .def_property_readonly("layers", [](const PySpecimen& s) { return s.specimen->Layers(); })
        .def_property_readonly("name", [](const PySpecimen& s) { return s.name; })
        .def_property_readonly("cells", [](const PySpecimen& s) { return CellsArray(s); })
        .def_property_readonly("labels", &LabelsArray)
        .def("porosities", &MeasuredPorosities)
        .def("phases", &PhasesOf)
        .def("axes", &AxisNames)
        .def("reference", &Reference, py::arg("direction") = "x", py::arg("sides") = "walls");

    m.def("option_use", [](const std::string& option) -> py::object {
        const std::optional<OptionUse> use = FindOptionUse(option);
        if (!use) {
            return py::none();
        }
        return py::make_tuple(use->takesValue, use->plainRun, use->researchOnly);
    });
    m.def("option_names", &RunOptionNames);
    m.def("generate", &Generate, py::arg("arguments"), py::arg("name"));
    // The levels of a generated concrete: aggregate, ITZ, paste.
    m.attr("concrete_levels") = py::make_tuple(AggregateLevel, ItzLevel, PasteLevel);
    m.def("run", &Run, py::arg("arguments"), py::arg("specimen") = nullptr,
          py::arg("report") = py::none());
    m.def("research", &Research, py::arg("arguments"), py::arg("specimen") = nullptr,
          py::arg("report") = py::none());
    // quellane-batch's progress line; a research run's counter when points is given.
    m.def(
        "progress_line",
        [](double elapsed, std::int64_t ticksDone, std::int64_t ticksTotal,
           std::optional<int> pointsDone, std::optional<int> points,
           std::optional<int> replicasDone, std::optional<int> replicas,
           std::optional<int> solveStep, std::optional<double> solveResidual) {
            if (!points) {
                return ProgressLine(ticksDone, ticksTotal, TickCounter(ticksDone, ticksTotal),
                                    elapsed);
            }
            const ResearchProgress progress{ticksDone,
                                            ticksTotal,
                                            pointsDone.value_or(0),
                                            *points,
                                            replicasDone.value_or(0),
                                            replicas.value_or(0),
                                            solveStep.value_or(0),
                                            solveResidual.value_or(0.0)};
            const ResearchWork work = WorkOf(progress);
            return ProgressLine(work.done, work.total, ResearchCounter(progress), elapsed);
        },
        py::arg("elapsed"), py::arg("ticks_done"), py::arg("ticks_total"),
        py::arg("points_done") = py::none(), py::arg("points") = py::none(),
        py::arg("replicas_done") = py::none(), py::arg("replicas") = py::none(),
        py::arg("solve_step") = py::none(), py::arg("solve_residual") = py::none());
    // D0 of the walk's moves, the eight of a plane lattice unless told.
    m.def(
        "relative_diffusivity",
        [](std::optional<double> d, int moves) {
            return RelativeDiffusivity(d, MovesFreeDiffusivity(moves));
        },
        py::arg("diffusivity"), py::arg("moves") = 8);
    m.def(
        "formation_factor",
        [](std::optional<double> d, int moves) {
            return FormationFactor(d, MovesFreeDiffusivity(moves));
        },
        py::arg("diffusivity"), py::arg("moves") = 8);
    m.def("anisotropy", &Anisotropy, py::arg("coefficients"));
    m.def(
        "tortuosity_factor",
        [](std::optional<double> d, double porosity, int moves) {
            return TortuosityFactor(d, porosity, MovesFreeDiffusivity(moves));
        },
        py::arg("diffusivity"), py::arg("porosity"), py::arg("moves") = 8);
}
