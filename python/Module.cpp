// quellane._quellane: the runs, specimens and analyses of quellane-batch for Python. The runs
// read their options from a command line that the package builds from keyword arguments, so
// that quellane-batch's option table checks them with its own ranges and messages, and they
// answer the JSON that quellane-batch writes. Every run releases the GIL.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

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
#include "research/Printable.h"
#include "research/ResearchRun.h"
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
// first, white the brightest level of its scale) into pore and solid by the rules of an image
// given to --specimen; arguments give --pore, --threshold and --direction.
PySpecimen SpecimenFromLevels(const py::array_t<std::uint16_t, py::array::c_style>& levels,
                              std::uint32_t white, const std::vector<std::string>& arguments,
                              std::string name) {
    if (levels.ndim() != 2 && levels.ndim() != 3) {
        throw py::value_error(
            "une éprouvette est un tableau à 2 dimensions (lignes, colonnes) "
            "ou à 3 (couches, lignes, colonnes), pas " +
            std::to_string(levels.ndim()));
    }
    const RunOptions options = ParseOptions(arguments);
    const bool volume = levels.ndim() == 3;
    GreyImage image;
    image.pages = volume ? static_cast<int>(levels.shape(0)) : 1;
    image.height = static_cast<int>(levels.shape(volume ? 1 : 0));
    image.width = static_cast<int>(levels.shape(volume ? 2 : 1));
    image.white = white;
    const std::string error = SpecimenSizeRefusal(image.width, image.height, image.pages,
                                                  options.direction, LatticeSpecimenLimits());
    if (!error.empty()) {
        throw py::value_error(error);
    }
    return Allocating(SpecimenNamed(name), [&] {
        image.levels.assign(levels.data(), levels.data() + levels.size());
        SpecimenRead read = SpecimenFromImage(image, options.phaseRule, options.direction);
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

// The specimen's cells as a read-only bool view, top row first, kept alive by owner: (rows,
// width), or (layers, rows, width) for a volume.
py::array CellsView(const PySpecimen& specimen, py::handle owner) {
    const Specimen& s = *specimen.specimen;
    const auto width = static_cast<py::ssize_t>(s.Width());
    const auto rows = static_cast<py::ssize_t>(s.Rows());
    // Row 1, the lowest, comes first in memory: the top row is the last one, read backwards.
    const std::uint8_t* top = s.Cells() + (rows - 1) * width;
    py::array view =
        s.Layers() == 1
            ? py::array(py::dtype::of<bool>(), {rows, width}, {-width, py::ssize_t{1}}, top, owner)
            : py::array(py::dtype::of<bool>(), {static_cast<py::ssize_t>(s.Layers()), rows, width},
                        {rows * width, -width, py::ssize_t{1}}, top, owner);
    view.attr("flags").attr("writeable") = false;
    return view;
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

// The mean-field coefficient, the concentration field and the moves the solve went through.
py::object Reference(const PySpecimen& specimen) {
    std::optional<MeanFieldReference> reference;
    std::optional<CLattice> lattice;
    {
        const py::gil_scoped_release released;
        InterruptCheck interrupted;
        reference =
            Allocating("la référence en champ moyen de " + SpecimenNamed(specimen.name), [&] {
                lattice.emplace(LatticeOf(*specimen.specimen));
                MeanFieldOptions options;
                options.jobs = static_cast<int>(std::thread::hardware_concurrency());
                options.concentration = true;
                options.progress = [&interrupted](int, double) { interrupted(); };
                return SolveMeanFieldReference(*lattice, options);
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
        .def_property_readonly(
            "cells",
            [](py::object self) { return CellsView(self.cast<const PySpecimen&>(), self); })
        .def("porosities", &MeasuredPorosities)
        .def("reference", &Reference);

    m.def("option_use", [](const std::string& option) -> py::object {
        const std::optional<OptionUse> use = FindOptionUse(option);
        if (!use) {
            return py::none();
        }
        return py::make_tuple(use->takesValue, use->plainRun, use->researchOnly);
    });
    m.def("option_names", &RunOptionNames);
    m.def("run", &Run, py::arg("arguments"), py::arg("specimen") = nullptr,
          py::arg("report") = py::none());
    m.def("research", &Research, py::arg("arguments"), py::arg("specimen") = nullptr,
          py::arg("report") = py::none());
    // quellane-batch's progress line; a research run's counter when points is given.
    m.def(
        "progress_line",
        [](double elapsed, std::int64_t ticksDone, std::int64_t ticksTotal,
           std::optional<int> pointsDone, std::optional<int> points,
           std::optional<int> replicasDone, std::optional<int> replicas) {
            const std::string counter =
                points ? ResearchCounter({ticksDone, ticksTotal, pointsDone.value_or(0), *points,
                                          replicasDone.value_or(0), replicas.value_or(0)})
                       : TickCounter(ticksDone, ticksTotal);
            return ProgressLine(ticksDone, ticksTotal, counter, elapsed);
        },
        py::arg("elapsed"), py::arg("ticks_done"), py::arg("ticks_total"),
        py::arg("points_done") = py::none(), py::arg("points") = py::none(),
        py::arg("replicas_done") = py::none(), py::arg("replicas") = py::none());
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
    m.def(
        "tortuosity_factor",
        [](std::optional<double> d, double porosity, int moves) {
            return TortuosityFactor(d, porosity, MovesFreeDiffusivity(moves));
        },
        py::arg("diffusivity"), py::arg("porosity"), py::arg("moves") = 8);
}
