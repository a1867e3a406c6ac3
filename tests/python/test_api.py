"""Specimens in and out of numpy, bad arguments, runs side by side and interrupted."""

import json
import os
import re
import signal
import subprocess
import sys
import threading
import time
import warnings

import numpy as np
import pytest

import quellane
from quellane import _quellane


@pytest.mark.parametrize("cells, options", [
    (np.array([[True, False, True]] * 12 + [[False, True, True]] * 3), {}),
    (np.array([[7, 2, 7]] * 15, dtype=np.uint8), {}),
    (np.array([[0, 900, 900]] * 15, dtype=np.uint16), {"pore": "dark"}),
    (np.array([[10, 20, 30]] * 15, dtype=np.int64), {"threshold": 20}),
])
def test_a_specimen_reads_its_array_and_shows_it_as_a_read_only_view(cells, options):
    cells = np.tile(cells, (1, 5))
    specimen = quellane.Specimen(cells, **options)
    expected = {"pore": cells == cells.max(), "threshold": cells >= 20}.get(
        next(iter(options), "pore"), cells == cells.max())
    if options.get("pore") == "dark":
        expected = cells == cells.min()
    view = specimen.cells
    assert view.dtype == np.bool_ and view.shape == cells.shape == (specimen.rows, specimen.width)
    assert np.array_equal(view, expected)
    assert not view.flags.writeable
    with pytest.raises(ValueError):
        view[0, 0] = True


def test_a_specimen_turned_for_the_y_direction_and_its_random_twin():
    cells = np.zeros((20, 12), dtype=bool)
    cells[:, :3] = True
    turned = quellane.Specimen(cells, direction="y")
    assert (turned.rows, turned.width) == (12, 20)
    random = quellane.Specimen.random(seed=4, rows=40, columns=60, porosity=30)
    assert random.cells.shape == (40, 51) and random.columns == 60
    lattice = quellane.run(seed=4, rows=40, columns=60, porosity=30, ticks=0).lattice
    assert np.array_equal(random.cells, lattice[:, 8:-1] != -1)
    volume = quellane.Specimen.random(seed=4, rows=10, columns=24, layers=3, porosity=30)
    assert volume.cells.shape == (3, 10, 15) and volume.layers == 3
    lattice = quellane.run(seed=4, rows=10, columns=24, layers=3, porosity=30, ticks=0).lattice
    assert np.array_equal(volume.cells, lattice[:, :, 8:-1] != -1)


def test_a_volume_splits_by_the_levels_of_all_its_layers_and_shows_them_as_a_view():
    # Each layer holds one level of its own; over the volume there are two, the brighter pore.
    levels = np.stack([np.full((6, 12), 100), np.full((6, 12), 200), np.full((6, 12), 100)])
    levels[2, 0, :4] = 200
    specimen = quellane.Specimen(levels.astype(np.uint8))
    assert (specimen.layers, specimen.rows, specimen.width) == (3, 6, 12)
    view = specimen.cells
    assert view.shape == (3, 6, 12) and not view.flags.writeable
    assert np.array_equal(view, levels == 200)
    assert np.array_equal(quellane.Specimen(levels.astype(np.uint8), pore="dark").cells,
                          levels == 100)
    assert repr(specimen) == "Specimen('tableau numpy', 6 × 12 × 3)"


def test_porosity_takes_a_float_to_the_hundredth():
    points = quellane.research(sweep=("porosity", 40, 41, 0.25), walk="none", seed=2)
    assert [p["porosity"] for p in points] == [40, 40.25, 40.5, 40.75, 41]
    assert points[1]["solidPercent"] == 59.75 and points[1]["sweep"]["step"] == 0.25
    random = quellane.Specimen.random(seed=4, rows=40, columns=60, porosity=40.5)
    lattice = quellane.run(seed=4, rows=40, columns=60, porosity=40.5, ticks=0).lattice
    assert np.array_equal(random.cells, lattice[:, 8:-1] != -1)
    assert quellane.run(seed=4, porosity=40.0, ticks=0).record["solidPercent"] == 60


@pytest.mark.parametrize("call, error, message", [
    (lambda: quellane.run(rows=0), ValueError, "rows : 0 est hors limites (1 à 2048)"),
    (lambda: quellane.run(columns=81), ValueError, "columns : 81 n'est pas un multiple de 4"),
    (lambda: quellane.run(porosity="beaucoup"), ValueError, "porosity attend un nombre de 0 à 100"),
    (lambda: quellane.run(porosity=40.555), ValueError, "porosity : 40.555 a plus de 2 décimales"),
    (lambda: quellane.run(ticks=-1), ValueError, "ticks"),
    (lambda: quellane.research(threads=0), ValueError, "threads : 0 est hors limites (1 à 1024)"),
    (lambda: quellane.research(window=(90, 10)), ValueError, "window (FIN)"),
    (lambda: quellane.research(sweep=("depth", 1, 2, 1)), ValueError, "sweep attend VARIABLE"),
    (lambda: quellane.research(point=2, sweep="ions=10:20:10"), ValueError, "point demande seed"),
    (lambda: quellane.run(replicas=2), ValueError, "replicas ne s'applique qu'à un essai de recherche"),
    (lambda: quellane.research(walk_seed=1), ValueError, "walk_seed ne s'applique qu'à un essai simple"),
    (lambda: quellane.research(walk="tracer", walkers=0), ValueError,
     "walkers : 0 est hors limites (16 à 16777216)"),
    (lambda: quellane.research(walk="tracer", walkers=1000), ValueError,
     "walkers : 1000 n'est pas un multiple de 16"),
    (lambda: quellane.research(walk="tracer", walkers="beaucoup"), ValueError,
     "walkers attend un nombre entier de 16 à 16777216, pas « beaucoup »"),
    (lambda: quellane.research(walkers=1600), ValueError, "walkers demande walk tracer"),
    (lambda: quellane.research(walk="traceurs"), ValueError, "walk attend none ou tracer"),
    (lambda: quellane.research(walk="tracer", window=(40, 90)), ValueError,
     "window et walk tracer s'excluent"),
    (lambda: quellane.run(shade=1), TypeError, "argument inconnu : shade"),
    (lambda: quellane.run(jobs=2), TypeError,
     "argument inconnu : jobs ; voulez-vous dire threads ?"),
    (lambda: quellane.research(replica=2), TypeError, "replica ; voulez-vous dire replicas ?"),
    (lambda: quellane.Specimen.random(seed=1, porosty=40), TypeError,
     "porosty ; voulez-vous dire porosity ?"),
    (lambda: quellane.research(reference=3), TypeError, "reference attend True ou False"),
    (lambda: quellane.run(rows=True), TypeError, "rows attend une valeur, pas True"),
    (lambda: quellane.research("specimen.png"), TypeError,
     "specimen est un quellane.Specimen, pas str"),
    (lambda: quellane.run(quellane.Specimen(np.ones((5, 20), bool)), rows=5), ValueError,
     "rows et specimen s'excluent"),
    (lambda: quellane.run(csv="/nonexistent/folder/x.csv"), OSError,
     "impossible d'ouvrir en écriture le fichier « /nonexistent/folder/x.csv »"),
    (lambda: quellane.run(csv=b"/nonexistent/folder/x.csv"), OSError,
     "le fichier « /nonexistent/folder/x.csv »"),
    (lambda: quellane.run(csv="x.csv\0.png"), ValueError, "csv contient un caractère nul"),
    (lambda: quellane.run(csv="-"), ValueError, "« - » est la sortie standard"),
    (lambda: quellane.research(plot="-"), ValueError, "« - » est la sortie standard"),
    (lambda: quellane.research(out=b"x\0.csv"), ValueError, "out contient un caractère nul"),
    (lambda: quellane.Specimen(np.ones((2, 5, 20, 2), bool)), ValueError, "2 dimensions"),
    (lambda: quellane.run(quellane.Specimen(np.ones((3, 5, 20), bool)), layers=2), ValueError,
     "layers 2 alors que l'éprouvette a 3 couches"),
    (lambda: quellane.run(quellane.Specimen(np.ones((3, 5, 20), bool)), moves=8), ValueError,
     "plusieurs couches (6 ou 26)"),
    (lambda: quellane.Specimen(np.ones((5, 5), bool)), ValueError, "colonnes d'éprouvette"),
    (lambda: quellane.Specimen(np.zeros((0, 5, 20), np.uint8), threshold=1), ValueError,
     "le volume de 20 × 5 × 0 pixels donne 0 couches alors que le réseau en admet 1 à"),
    (lambda: quellane.Specimen(np.full((5, 20), 0.5)), TypeError, "float64"),
    (lambda: quellane.Specimen(np.arange(100).reshape(5, 20)), ValueError,
     "indiquez threshold T"),
    (lambda: quellane.relative_diffusivity(0.1, moves=5), ValueError,
     "moves : 5 n'est pas un nombre de voisins"),
    (lambda: quellane.tortuosity_factor(0.1, -1), ValueError,
     "porosity : -1 est hors limites (0 à 1"),
    (lambda: quellane.tortuosity_factor(0.1, 40), ValueError, "porosity : 40 est hors limites"),
    (lambda: quellane.tortuosity_factor(0.1, float("nan")), ValueError, "porosity : nan"),
    (lambda: quellane.formation_factor(float("inf")), ValueError,
     "diffusivity : inf n'est pas un nombre fini"),
    (lambda: quellane.relative_diffusivity(float("nan")), ValueError, "diffusivity : nan"),
    (lambda: quellane.relative_diffusivity("0.1"), TypeError, "diffusivity attend un nombre"),
    (lambda: quellane.relative_diffusivity(0.1, {"rows": 4}), ValueError,
     "l'enregistrement n'a pas de clé « moves »"),
    (lambda: quellane.formation_factor(0.1, moves=True), TypeError, "moves attend un nombre"),
    (lambda: quellane.run(progress="oui"), TypeError,
     "progress attend True, False ou une fonction, pas 'oui'"),
])
def test_bad_arguments_raise_the_command_lines_message(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert message in str(raised.value)


def test_a_path_is_a_str_a_path_like_or_bytes_and_names_the_same_file(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    for path in ["str.csv", tmp_path / "pathlike.csv", b"bytes.csv"]:
        quellane.run(seed=1, ticks=300, csv=path)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["bytes.csv", "pathlike.csv", "str.csv"]
    assert len({p.read_bytes() for p in tmp_path.iterdir()}) == 1


def test_the_derived_quantities_take_the_moves_of_the_record_they_are_given():
    # A volume walks and solves through 6 moves, whose D0 (1/6) is not the plane walk's 3/8.
    volume = dict(seed=3, rows=10, columns=24, layers=3, porosity=70)
    reference = quellane.Specimen.random(**volume).reference()
    assert reference.moves == 6
    assert quellane.relative_diffusivity(reference.coefficient, reference) == pytest.approx(
        reference.coefficient * 6)
    assert quellane.relative_diffusivity(reference.coefficient) == pytest.approx(
        reference.coefficient / 0.375)
    result = quellane.run(**volume, moves=26, ticks=3000)
    record = result.record
    assert quellane.relative_diffusivity(result.coefficient, result) == \
        record["relativeDiffusivity"]
    assert quellane.formation_factor(result.coefficient, record) == record["formationFactor"]
    assert quellane.tortuosity_factor(result.coefficient, record["realisedPorosity"],
                                      record) == record["tortuosityFactor"]
    [point] = quellane.research(**volume, walk="none", reference=True)
    assert quellane.formation_factor(point["referenceCoefficient"]["mean"], point) == \
        point["formationFactor"]["reference"]["mean"]


def test_the_version_is_the_programs(cli):
    assert quellane.__version__ == quellane.run(ticks=0).record["version"]
    completed = subprocess.run([os.environ["QUELLANE_BATCH"], "--version"], check=True,
                               capture_output=True, text=True)
    assert completed.stdout == f"quellane-batch {quellane.__version__}\n"


@pytest.mark.parametrize("settings", [dict(rows=20, columns=40),
                                      dict(rows=8, columns=24, layers=3)])
def test_the_field_comes_in_the_order_of_the_lattice_and_the_cells(tmp_path, settings):
    path = tmp_path / "run.vti"
    result = quellane.run(seed=5, ticks=400, porosity=60, field=path, **settings)
    field = result.field
    assert field.phase.shape == result.lattice.shape and field.concentration is None
    assert np.array_equal(field.phase == 1, result.lattice == -1)
    assert np.all(field.occupancy[field.phase == 1] == 0) and np.all(field.occupancy[..., -1] == 0)
    assert np.array_equal(quellane.read_field(os.fsencode(path)).phase, field.phase)
    # The file itself, as VTK reads it, has the bottom row first.
    vtk = pytest.importorskip("vtk")
    from vtk.util.numpy_support import vtk_to_numpy
    reader = vtk.vtkXMLImageDataReader()
    reader.SetFileName(str(path))
    reader.Update()
    phase = vtk_to_numpy(reader.GetOutput().GetCellData().GetArray("phase"))
    assert np.array_equal(np.flip(phase.reshape(field.phase.shape), -2), field.phase)


@pytest.mark.filterwarnings("ignore:attention")
def test_a_research_field_is_that_of_its_replicas_specimen_and_reference(tmp_path):
    settings = dict(rows=16, columns=32, porosity=65)
    [point] = records = quellane.research(seed=5, reference=True, ticks=500,
                                          field=tmp_path / "point.vti", cell_size=1e-6, **settings)
    specimen = quellane.Specimen.random(seed=point["runs"][0]["latticeSeed"], **settings)
    assert np.array_equal(records.field.phase[:, 8:-1] == 0, specimen.cells)
    expected = specimen.reference().concentration.astype(np.float32)
    assert np.array_equal(records.field.concentration, expected, equal_nan=True)
    assert records.field.spacing == 1e-6


def test_runs_in_two_threads_overlap():
    # Each thread's profile hook stamps the moment its run enters and leaves the extension. A
    # run that kept the GIL would let no other thread stamp anything in between.
    stamps = {}

    def timed_run(name):
        def hook(frame, event, arg):
            if arg is _quellane.research and event in ("c_call", "c_return"):
                stamps[name, event] = time.perf_counter()
        sys.setprofile(hook)
        quellane.research(seed=1, ticks=30000, threads=1)
        sys.setprofile(None)

    threads = [threading.Thread(target=timed_run, args=(name,)) for name in "ab"]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert stamps["a", "c_call"] < stamps["b", "c_return"]
    assert stamps["b", "c_call"] < stamps["a", "c_return"]


@pytest.mark.parametrize("long_run", [
    lambda: quellane.run(ticks=2_000_000_000),
    lambda: quellane.research(ticks=2_000_000_000, replicas=4, threads=2),
])
def test_ctrl_c_interrupts_a_run(long_run):
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        long_run()
    timer.join()


# Ctrl+C at any stage of a reference solve of a large volume (its lattice's seeding, the
# multigrid's set-up, the conjugate gradients), which takes ten seconds whole, ends it at once.
@pytest.mark.parametrize("solve", [
    'quellane.research(walk="none", reference=True, layers=160, rows=160, columns=160, seed=1)',
    "quellane.Specimen.random(seed=1, layers=160, rows=160, columns=160).reference()",
])
@pytest.mark.parametrize("delay", [0.2, 1.5])
def test_ctrl_c_stops_a_reference_solve_at_once(solve, delay):
    code = ("import signal\nsignal.signal(signal.SIGINT, signal.default_int_handler)\n"
            f"import quellane\nprint('début', flush=True)\n{solve}\n")
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "début\n"
        time.sleep(delay)
        child.send_signal(signal.SIGINT)
        _, err = child.communicate(timeout=2)
    finally:
        child.kill()
        child.wait()
    assert err.rstrip().endswith("KeyboardInterrupt"), err
    assert child.returncode == -signal.SIGINT


def test_memory_running_out_names_what_was_being_allocated():
    code = """
import resource, quellane
specimen = quellane.Specimen.random(seed=1, layers=256, rows=256, columns=256)
resource.setrlimit(resource.RLIMIT_AS, (600 << 20, resource.RLIM_INFINITY))
specimen.reference()
"""
    completed = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert completed.stderr.rstrip().endswith(
        "MemoryError: mémoire insuffisante pour la référence en champ moyen de l'éprouvette "
        "« aléatoire, graine 1 »"), completed.stderr


@pytest.mark.parametrize("call, last", [
    (lambda progress: quellane.run(ticks=300_000, seed=1, progress=progress),
     quellane.Progress(300_000, 300_000)),
    (lambda progress: quellane.research(ticks=100_000, replicas=3, threads=2, seed=1,
                                        progress=progress),
     quellane.Progress(300_000, 300_000, 1, 1, 3, 3, 0, 0.0)),
])
def test_a_progress_callable_is_told_increasing_ticks_ten_times_a_second_and_the_end(call, last):
    told = []
    started = time.monotonic()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        call(told.append)
    elapsed = time.monotonic() - started
    assert told[-1] == last
    assert all(a.ticks_done <= b.ticks_done for a, b in zip(told, told[1:]))
    assert all(0 < p.ticks_done <= p.ticks_total == last.ticks_total for p in told)
    # Reports come at least 100 ms apart, the last one aside.
    assert len(told) <= 2 + elapsed / 0.1


def test_a_reference_solve_tells_its_steps_and_residual_and_the_bar_shows_them():
    told = []
    quellane.research(rows=48, columns=48, layers=48, porosity=60, walk="none", reference=True,
                      seed=1, progress=told.append)
    steps = [p.solve_step for p in told if p.solve_step]
    assert steps and steps == sorted(steps)
    assert all(0 < p.solve_residual < 10 for p in told if p.solve_step)
    line = quellane._quellane.progress_line(2.0, 0, 0, 0, 1, 0, 1, 37, 2.4e-7)
    assert line.startswith("[" + "." * 20)
    assert "points 0/1, répliques 0/1, référence : pas 37, résidu 2.4e-07" in line
    assert quellane._quellane.progress_line(2.0, 0, 0, 1, 1, 1, 1).startswith("[" + "#" * 20)


def test_an_exception_of_the_progress_callable_stops_the_run_and_is_raised():
    def stop(progress):
        raise RuntimeError(f"arrêté à {progress.ticks_done}")

    for long_run in (quellane.run, quellane.research):
        with pytest.raises(RuntimeError, match="arrêté à"):
            long_run(ticks=2_000_000_000, progress=stop)


def test_the_bar_is_the_command_lines_and_is_drawn_only_when_asked_or_on_a_terminal(capsys):
    quellane.research(ticks=30_000, replicas=2, seed=1, progress=True)
    bar = capsys.readouterr().err
    assert bar.startswith("\r[")
    assert re.search(r"\r\[#{30}\] 100 %  points 1/1, répliques 2/2  écoulé \d+:\d\d:\d\d  "
                     r"restant \d+:\d\d:\d\d \n$", bar), bar
    quellane.run(ticks=30_000, seed=1, progress=True)
    assert re.search(r"\] 100 %  30000/30000 pas  ", capsys.readouterr().err)
    # Standard error is no terminal here: no bar unless asked.
    quellane.run(ticks=30_000, seed=1)
    quellane.run(ticks=30_000, seed=1, progress=False)
    assert capsys.readouterr().err == ""


def test_without_numpy_the_package_imports_and_an_array_names_the_interpreter_that_has_it():
    # As in an interpreter of pyenv or a virtual environment that has no numpy.
    code = """
import sys
sys.modules["numpy"] = None
import quellane
[point] = quellane.research(seed=1, walk="none", reference=True)
print(point["referenceCoefficient"]["n"], quellane.Specimen.random(seed=1).percolates)
quellane.run(ticks=0)
"""
    completed = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert completed.stdout == "1 True\n"
    assert completed.returncode != 0
    assert completed.stderr.rstrip().endswith(
        f"ImportError: numpy est introuvable pour {sys.executable} ; le python3 de Debian, "
        "/usr/bin/python3, l'a avec le paquet python3-numpy")


def _field_arrays(path):
    from xml.etree import ElementTree
    return {array.get("Name") for array in ElementTree.parse(path).iter("DataArray")}


def test_every_axis_of_a_striped_specimen_crosses_along_its_stripes_only(tmp_path):
    # Pore rows between solid rows: along x each row is a channel, D = ε D0 exactly with 4
    # moves; along y no chain of pores crosses.
    stripes = quellane.Specimen(np.array([[True] * 24, [False] * 24] * 10))
    field = tmp_path / "axes.vti"
    [point] = quellane.research(stripes, walk="none", reference=True, moves=4, seed=1,
                                direction="all", field=field)
    x, y = point["axes"]["x"], point["axes"]["y"]
    assert list(point["axes"]) == ["x", "y"]
    assert x["referenceCoefficient"] == pytest.approx(0.125, rel=1e-9)
    assert x["relativeDiffusivity"] == pytest.approx(0.5, rel=1e-9)
    assert x["tortuosityFactor"] == pytest.approx(1.0, rel=1e-9)
    assert x["referenceCoefficient"] == point["referenceCoefficient"]["mean"]
    assert not y["percolates"] and y["referenceCoefficient"] is None
    assert point["anisotropy"] is None
    # One concentration per axis that percolates.
    assert _field_arrays(field) == {"phase", "concentration_x"}
    quellane.research(quellane.Specimen(np.ones((12, 16), dtype=bool)), walk="none",
                      reference=True, direction="all", seed=1, field=field)
    assert _field_arrays(field) == {"phase", "concentration_x", "concentration_y"}
    turned = stripes.reference("all")
    assert turned.y is None and turned.z is None
    assert turned.x.coefficient == stripes.reference().coefficient  # the plane's own 8 moves


def test_every_axis_of_an_isotropic_volume_gives_an_anisotropy_near_one():
    volume = quellane.Specimen.random(seed=3, rows=24, columns=36, layers=24, porosity=60)
    axes = volume.reference("all")
    assert 1.0 <= axes.anisotropy < 1.3
    assert axes.anisotropy == pytest.approx(
        max(a.coefficient for a in (axes.x, axes.y, axes.z)) /
        min(a.coefficient for a in (axes.x, axes.y, axes.z)))
    # Each concentration lies over the specimen's own cells: NaN on solid cells alike.
    solid = ~volume.cells
    for along in (axes.y, axes.z):
        assert along.concentration.shape == axes.x.concentration.shape
        assert np.isnan(along.concentration[..., 8:-1][solid]).all()


@pytest.mark.parametrize("settings", [dict(rows=12, columns=20, porosity=70),
                                      dict(rows=8, columns=24, layers=6, porosity=70)])
def test_read_field_gives_each_axis_concentration_as_the_specimen_lays_it(tmp_path, settings):
    specimen = quellane.Specimen.random(seed=4, **settings)
    axes = specimen.reference("all")
    path = tmp_path / "axes.vti"
    records = quellane.research(specimen, walk="none", reference=True, direction="all", seed=1,
                                field=path)
    field = quellane.read_field(path)
    assert field.concentration is None and records.field.concentration_x is not None
    along = {"x": axes.x, "y": axes.y, "z": axes.z}
    for axis, reference in along.items():
        read = getattr(field, "concentration_" + axis)
        if reference is None:
            assert read is None and axis == "z" and "layers" not in settings
            continue
        assert read.shape == field.phase.shape
        assert np.array_equal(read, reference.concentration.astype(np.float32), equal_nan=True)
    # A field along x alone has none of them.
    quellane.research(specimen, walk="none", reference=True, seed=1, field=path)
    alone = quellane.read_field(path)
    assert alone.concentration is not None
    assert (alone.concentration_x, alone.concentration_y, alone.concentration_z) == (None,) * 3


@pytest.mark.parametrize("call, message", [
    (lambda s: s.reference("z"), "n'est pas un axe"),
    (lambda s: quellane.research(s, walk="none", reference=True, direction="y"),
     "research\\(\\) prend direction=\"all\""),
    (lambda s: quellane.research(s, reference=True, direction="all"), "walk none"),
])
def test_an_axis_that_a_specimen_has_not_is_refused(call, message):
    plane = quellane.Specimen(np.ones((12, 12), dtype=bool))
    with pytest.raises(ValueError, match=message):
        call(plane)


def test_a_memmap_specimen_is_read_in_place_as_the_raw_file_is(tmp_path, cli):
    # numpy reports its allocations to tracemalloc: a copy of the 32 MB volume would show.
    import tracemalloc
    layers, rows, width = 64, 256, 2000
    path = tmp_path / "volume.raw"
    levels = np.random.default_rng(5).integers(0, 2, size=(layers, rows, width), dtype=np.uint8)
    (levels * 255).astype(np.uint8).tofile(path)
    volume = np.memmap(path, dtype=np.uint8, mode="r", shape=(layers, rows, width))
    tracemalloc.start()
    specimen = quellane.Specimen(volume)
    _, peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    assert peak < 4 << 20
    assert np.array_equal(specimen.cells, volume == 255)
    [point] = quellane.research(specimen, walk="none", seed=1)
    completed = subprocess.run(
        [os.environ["QUELLANE_BATCH"], "--specimen", str(path), "--raw-size",
         f"{rows}x{width}x{layers}", "--walk", "none", "--seed", "1", "--json", "--quiet"],
        check=True, capture_output=True, text=True)
    read = json.loads(completed.stdout)
    for key in ("realisedPorosity", "connectedPorosity", "percolates"):
        assert point[key] == read[key]


def test_periodic_sides_remove_the_wall_factor_and_join_the_opposite_faces():
    # With 8 moves the walls refuse the diagonal moves through them: D/D0 is the wall factor
    # 1 − 2/(3R); joined faces refuse nothing, and D is D0 = 3/8 exactly.
    plane = quellane.Specimen(np.ones((5, 20), bool))
    assert plane.reference(sides="walls").coefficient == pytest.approx(
        3 / 8 * (1 - 2 / 15), rel=1e-9)
    assert plane.reference(sides="periodic").coefficient == pytest.approx(3 / 8, rel=1e-9)
    # A pore that crosses from the top row on the left to the bottom row on the right, joined
    # only across the top and bottom faces.
    cells = np.zeros((4, 11), bool)
    cells[0, :6] = cells[3, 5:] = True
    wrapped = quellane.Specimen(cells)
    assert wrapped.reference(sides="walls") is None
    assert wrapped.reference(sides="periodic").coefficient > 0
    assert wrapped.reference("all", sides="periodic").x.coefficient > 0
    with pytest.raises(ValueError, match="sides : « mirror » n'est ni walls ni periodic"):
        plane.reference(sides="mirror")
