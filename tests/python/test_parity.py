"""The package's results against quellane-batch's JSON for the same seeds, value for value."""

import numpy as np
import pytest

import quellane

PLAIN_RUNS = [
    (dict(seed=7, ticks=1500), ["--seed", "7", "--ticks", "1500"]),
    (dict(seed=3, walk_seed=11, rows=40, columns=60, porosity=70, ions=25, ticks=4000),
     ["--seed", "3", "--walk-seed", "11", "--rows", "40", "--columns", "60", "--porosity", "70",
      "--ions", "25", "--ticks", "4000"]),
    (dict(seed=2, rows=16, columns=40, layers=5, moves=26, porosity=60, ticks=2500),
     ["--seed", "2", "--rows", "16", "--columns", "40", "--layers", "5", "--moves", "26",
      "--porosity", "60", "--ticks", "2500"]),
]

RESEARCH_RUNS = [
    (dict(seed=5, replicas=3, threads=2, ticks=3000, reference=True),
     ["--seed", "5", "--replicas", "3", "--jobs", "2", "--ticks", "3000", "--reference"]),
    (dict(seed=2, sweep=("porosity", 30, 70, 20), replicas=2, window=(40, 90), ticks=2000),
     ["--seed", "2", "--sweep", "porosity=30:70:20", "--replicas", "2", "--window", "40:90",
      "--ticks", "2000"]),
    (dict(seed=4, sweep="ions=20:40:20", point=1, ticks=1000),
     ["--seed", "4", "--sweep", "ions=20:40:20", "--point", "1", "--ticks", "1000"]),
    (dict(seed=6, rows=40, columns=60, ticks="auto", cell_size=1e-6, free_diffusivity=2e-9),
     ["--seed", "6", "--rows", "40", "--columns", "60", "--ticks", "auto", "--cell-size", "1e-06",
      "--free-diffusivity", "2e-09"]),
    (dict(seed=8, rows=12, columns=32, layers=4, moves=6, replicas=3, reference=True, ticks=2000),
     ["--seed", "8", "--rows", "12", "--columns", "32", "--layers", "4", "--moves", "6",
      "--replicas", "3", "--reference", "--ticks", "2000"]),
    (dict(seed=3, walk="none", reference=True, replicas=5, sweep=("porosity", 40, 60, 10)),
     ["--seed", "3", "--walk", "none", "--reference", "--replicas", "5",
      "--sweep", "porosity=40:60:10"]),
    # Porosity 40 does not percolate here: its tracer is null.
    (dict(seed=3, rows=40, columns=48, walk="tracer", walkers=1600, replicas=2, reference=True,
          sweep=("porosity", 40, 60, 20)),
     ["--seed", "3", "--rows", "40", "--columns", "48", "--walk", "tracer", "--walkers", "1600",
      "--replicas", "2", "--reference", "--sweep", "porosity=40:60:20"]),
    (dict(seed=3, rows=40, columns=48, layers=40, walk="tracer", walkers=1600, sides="periodic",
          threads=3),
     ["--seed", "3", "--rows", "40", "--columns", "48", "--layers", "40", "--walk", "tracer",
      "--walkers", "1600", "--sides", "periodic", "--jobs", "3"]),
    # Each replica its own microstructure: a field, and a concrete through phases given as a dict.
    (dict(seed=3, rows=24, columns=32, layers=24, generate="field", correlation=2, walk="none",
          reference=True, replicas=2),
     ["--seed", "3", "--rows", "24", "--columns", "32", "--layers", "24", "--generate", "field",
      "--correlation", "2", "--walk", "none", "--reference", "--replicas", "2"]),
    (dict(seed=3, rows=24, columns=32, layers=24, generate="concrete", dmin=4, dmax=8,
          fraction=15, phases={0: ("aggregate", 0.0), 128: ("itz", 0.05), 255: ("paste", 0.01)},
          walk="none", reference=True, replicas=2),
     ["--seed", "3", "--rows", "24", "--columns", "32", "--layers", "24", "--generate",
      "concrete", "--dmin", "4", "--dmax", "8", "--fraction", "15", "--phases",
      "0=aggregate:0.0,128=itz:0.05,255=paste:0.01", "--walk", "none", "--reference",
      "--replicas", "2"]),
]


@pytest.mark.parametrize("options, arguments", PLAIN_RUNS)
def test_plain_run_reports_what_the_command_line_reports(cli, tmp_path, options, arguments):
    # The frame is the plane lattice's: a volume has none.
    files = ["csv"] if "layers" in options else ["csv", "bmp"]
    ours = quellane.run(**options, **{f: tmp_path / f"ours.{f}" for f in files})
    [theirs] = cli(*arguments, *(a for f in files for a in (f"--{f}", str(tmp_path / f"cli.{f}"))))
    assert ours.record == theirs
    for f in files:
        assert (tmp_path / f"ours.{f}").read_bytes() == (tmp_path / f"cli.{f}").read_bytes()
    assert ours.series.dtype == np.int32 and len(ours.series) == theirs["sampleCount"]
    layers = (theirs["layers"],) if theirs["layers"] > 1 else ()
    assert ours.lattice.shape == layers + (theirs["rows"], theirs["columns"])
    assert np.count_nonzero(ours.lattice == 3) == theirs["ions"]


@pytest.mark.parametrize("options, arguments", RESEARCH_RUNS)
@pytest.mark.filterwarnings("ignore:attention")
def test_research_reports_what_the_command_line_reports(cli, options, arguments):
    assert quellane.research(**options) == cli(*arguments)


@pytest.mark.filterwarnings("ignore:attention")
def test_research_writes_the_command_lines_table_and_figure(cli, tmp_path):
    options = dict(seed=3, sweep=("porosity", 40, 60, 10), replicas=2, ticks=1500,
                   plot_scale="log", plot_quantity="relative")
    quellane.research(**options, out=tmp_path / "ours.csv", plot=tmp_path / "ours.svg")
    cli("--seed", "3", "--sweep", "porosity=40:60:10", "--replicas", "2", "--ticks", "1500",
        "--plot-scale", "log", "--plot-quantity", "relative",
        "--out", str(tmp_path / "cli.csv"), "--plot", str(tmp_path / "cli.svg"))
    for kind in ("csv", "svg"):
        assert (tmp_path / f"ours.{kind}").read_bytes() == (tmp_path / f"cli.{kind}").read_bytes()


def test_research_warns_as_the_command_line_does_of_replicas_not_steady():
    with pytest.warns(RuntimeWarning, match="pas atteint le régime permanent en ticks 300"):
        quellane.research(seed=1, ticks=300)


# A plane array saved as a PNG; a volume, (layers, rows, width), saved as a TIFF stack and also
# written as the raw volume of its bytes in numpy's order.
@pytest.mark.parametrize("shape, image", [((30, 40), "specimen.png"), ((4, 12, 20), "specimen.tif")])
def test_a_numpy_specimen_runs_as_its_image_does(cli, tmp_path, shape, image):
    random = np.random.default_rng(1)
    cells = random.random(shape) < 0.6
    image = tmp_path / image
    quellane.run(quellane.Specimen(cells), ticks=0, save_specimen=image)
    specimen = quellane.Specimen(cells, name=str(image))
    arguments = ["--specimen", str(image), "--seed", "9", "--ticks", "2000"]
    assert quellane.run(specimen, seed=9, ticks=2000).record == cli(*arguments)[0]
    assert (quellane.research(specimen, seed=9, ticks=2000, replicas=2, reference=True)
            == cli(*arguments, "--replicas", "2", "--reference"))
    assert (quellane.research(specimen, seed=9, ticks=2000, walk="tracer", walkers=320)
            == cli(*arguments, "--walk", "tracer", "--walkers", "320"))
    if len(shape) == 3:
        raw = tmp_path / "specimen.raw"
        np.where(cells, 255, 0).astype(np.uint8).tofile(raw)
        layers, rows, width = shape
        assert (cli("--specimen", str(raw), "--raw-size", f"{rows}x{width}x{layers}", "--seed",
                    "9", "--ticks", "2000") == cli(*arguments))


def test_the_reference_is_the_research_runs(cli):
    [point] = cli("--seed", "8", "--porosity", "60", "--reference", "--ticks", "0")
    [replica] = point["runs"]
    specimen = quellane.Specimen.random(seed=replica["latticeSeed"], porosity=60)
    reference = specimen.reference()
    assert specimen.percolates
    assert reference.coefficient == replica["referenceCoefficient"]
    assert specimen.porosity == replica["realisedPorosity"]
    assert specimen.connected_porosity == replica["connectedPorosity"]
    field = reference.concentration
    assert field.shape == (specimen.rows, specimen.columns)
    assert np.all(field[:, :8] == 1) and np.all(field[:, -1] == 0)
    inner = field[:, 8:-1]
    assert np.all(np.isnan(inner[~specimen.cells]))
    solved = inner[~np.isnan(inner)]
    assert np.all((solved >= 0) & (solved <= 1))


def test_the_derived_quantities_follow_their_formulas():
    assert quellane.formation_factor(None) is None
    d = 0.1
    relative = quellane.relative_diffusivity(d)
    assert quellane.formation_factor(d) == pytest.approx(1 / relative)
    assert quellane.tortuosity_factor(d, 0.5) == pytest.approx(0.5 / relative)
    # A volume's walk has its own D0: 1/6 cells² per tick through the six faces.
    assert quellane.relative_diffusivity(d, moves=6) == pytest.approx(d * 6)
    assert quellane.formation_factor(d, moves=26) == pytest.approx(9 / 26 / d)


# An open volume's reference is exactly 1/6 with its six moves, whatever its rows and layers.
@pytest.mark.parametrize("shape", [(20, 31), (3, 5, 31)])
def test_the_field_of_an_open_specimen_falls_linearly_from_reservoir_to_exit(shape):
    specimen = quellane.Specimen(np.ones(shape, dtype=bool))
    reference = specimen.reference()
    field = reference.concentration
    assert field.shape == shape[:-1] + (specimen.columns,)
    columns = np.arange(1, specimen.columns + 1)
    linear = (specimen.columns - columns[7:]) / (specimen.columns - 8)
    assert np.allclose(field[..., 7:], linear, atol=1e-9)
    if len(shape) == 3:
        assert reference.coefficient == pytest.approx(1 / 6, abs=1e-12)


def test_the_field_files_are_the_command_lines(cli, tmp_path):
    settings = ["--seed", "4", "--rows", "10", "--columns", "28", "--ticks", "600"]
    quellane.run(seed=4, rows=10, columns=28, ticks=600, field=tmp_path / "run.vti")
    cli(*settings, "--field", str(tmp_path / "run-cli.vti"))
    quellane.research(seed=4, rows=10, columns=28, ticks=600, replicas=2, field_replica=1,
                      reference=True, field=tmp_path / "research.vti")
    cli(*settings, "--replicas", "2", "--field-replica", "1", "--reference", "--field",
        str(tmp_path / "research-cli.vti"))
    for name in ("run", "research"):
        assert ((tmp_path / f"{name}.vti").read_bytes()
                == (tmp_path / f"{name}-cli.vti").read_bytes())


def test_research_warns_as_the_command_line_does_of_a_field_without_a_walk(tmp_path):
    with pytest.warns(RuntimeWarning, match="réplique 0 ne percole pas"):
        quellane.research(seed=1, rows=10, columns=28, porosity=10, reference=True,
                          field=tmp_path / "f.vti")
