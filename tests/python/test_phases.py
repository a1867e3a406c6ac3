"""Specimens of phases and generated microstructures from Python, against quellane-batch reading
and writing the same files."""

import json
import os
import re
import subprocess

import numpy as np
import pytest

import quellane

TABLE = "0=solide:0,1=gel:0.0025,2=pore:1"
PHASES = {0: ("solide", 0.0), 1: ("gel", 0.0025), 2: ("pore", 1.0)}


def keyword(option: str) -> str:
    return "threads" if option == "jobs" else option.replace("-", "_")


def batch_failure(*arguments: str) -> str:
    """quellane-batch's message for arguments it refuses, without the file it names, the
    options spelt as keywords."""
    completed = subprocess.run([os.environ["QUELLANE_BATCH"], *arguments], capture_output=True,
                               text=True)
    assert completed.returncode != 0
    message = re.sub(r"^« [^»]* » : ", "",
                     completed.stderr.strip().removeprefix("quellane-batch : "))
    return re.sub(r"--([a-z][a-z-]*)", lambda m: keyword(m.group(1)), message)


def write_labels(labels: np.ndarray, path) -> list[str]:
    """Writes 8-bit labels as quellane-batch reads them (a PGM, or a raw volume), and answers the
    options that read the file."""
    if labels.ndim == 2:
        rows, columns = labels.shape
        path.write_bytes(f"P5 {columns} {rows} 255\n".encode() + labels.astype(np.uint8).tobytes())
        return ["--specimen", str(path)]
    layers, rows, columns = labels.shape
    path.write_bytes(labels.astype(np.uint8).tobytes())
    return ["--specimen", str(path), "--raw-size", f"{rows}x{columns}x{layers}"]


def random_labels(shape, seed: int) -> np.ndarray:
    return np.random.default_rng(seed).choice([0, 1, 2], size=shape, p=[0.2, 0.3, 0.5])


# The same labelled specimen from an array and from its file: the same records, the phases'
# fractions with them. Two phases only take the breakthrough walk and the reference so far.
PARITY_CASES = [
    ((24, 40), PHASES, TABLE,
     dict(walk="tracer", walkers=1600, replicas=2, seed=3, ticks=400)),
    ((8, 12, 20), PHASES, TABLE,
     dict(walk="tracer", walkers=800, seed=5, ticks=300, sides="periodic")),
    ((24, 40), {0: ("solide", 0.0), 1: ("pore", 1.0), 2: ("pore", 1.0)},
     "0=solide:0,1=pore:1,2=pore:1", dict(seed=2, ticks=1500, reference=True)),
]


def cli_arguments(options: dict) -> list[str]:
    arguments = []
    for keyword, value in options.items():
        option = "--" + keyword.replace("_", "-")
        arguments += [option] if value is True else [option, str(value)]
    return arguments


@pytest.mark.parametrize("shape, phases, table, options", PARITY_CASES)
@pytest.mark.filterwarnings("ignore:attention")
def test_a_specimen_of_phases_reports_what_the_command_line_reports(cli, tmp_path, shape, phases,
                                                                    table, options):
    labels = random_labels(shape, seed=len(shape))
    path = tmp_path / ("labels.pgm" if len(shape) == 2 else "labels.raw")
    reading = write_labels(labels, path)
    specimen = quellane.Specimen(labels, phases=phases, name=str(path))
    ours = quellane.research(specimen, **options)
    theirs = cli(*reading, "--phases", table, *cli_arguments(options))
    assert ours == theirs
    assert [p.level for p in ours[0].phases] == [0, 1, 2]
    fractions = [np.count_nonzero(labels == level) / labels.size for level in (0, 1, 2)]
    assert [p.fraction for p in ours[0].phases] == pytest.approx(fractions, abs=1e-15)
    assert np.array_equal(specimen.labels, labels)
    assert np.array_equal(specimen.cells, labels > 0)


def stripes() -> np.ndarray:
    """10 x 20 cells: a pore row on top of a solid one, then a gel row, labelled 1000, along the
    flow, and below it solid holding one gel cell that nothing reaches."""
    labels = np.zeros((10, 20), dtype=np.int64)
    labels[0] = 2
    labels[2] = 1000
    labels[6, 10] = 1000
    return labels


def test_phases_report_their_fractions_and_connected_parts():
    specimen = quellane.Specimen(stripes(), phases={0: 0.0, 1000: ("gel", 0.0025), 2: 1.0})
    expected = [quellane.Phase(0, "phase 0", 0.0, 0.795, 0.0),
                quellane.Phase(1000, "gel", 0.0025, 0.105, 0.1),
                quellane.Phase(2, "phase 2", 1.0, 0.1, 0.1)]
    assert specimen.phases == expected
    assert specimen.labels.dtype == np.uint16 and np.array_equal(specimen.labels, stripes())
    assert specimen.porosity == pytest.approx(0.205)
    records = quellane.research(specimen, walk="none", seed=1)
    assert records[0].phases == expected
    frame = records.to_dataframe()
    assert frame.loc[0, "phases.1000.name"] == "gel"
    assert frame.loc[0, "phases.1000.connectedFraction"] == pytest.approx(0.1)
    assert frame.loc[0, "phases.0.fraction"] == pytest.approx(0.795)


def test_a_specimen_without_phases_has_none():
    specimen = quellane.Specimen(stripes() > 0)
    assert specimen.phases is None and specimen.labels is None
    [point] = quellane.research(specimen, walk="none", seed=1)
    assert "phases" not in point and point.phases is None
    assert "phases" not in quellane.Records([point]).to_dataframe().columns


# Tables that quellane-batch refuses, with its message.
REFUSED_TABLES = [
    ({0: 0.0, 1: 1.5, 2: 1.0}, "0=phase 0:0.0,1=phase 1:1.5,2=phase 2:1.0", {}),
    ({0: 0.0, 1: float("nan"), 2: 1.0}, "0=phase 0:0.0,1=phase 1:nan,2=phase 2:1.0", {}),
    ({0: ("", 0.0), 1: 1.0, 2: 1.0}, "0=:0.0,1=phase 1:1.0,2=phase 2:1.0", {}),
    ({-1: 0.0, 1: 1.0, 2: 1.0}, "-1=phase -1:0.0,1=phase 1:1.0,2=phase 2:1.0", {}),
    ({70000: 0.0}, "70000=phase 70000:0.0", {}),
    ({}, "", {}),
    ({0: 0.0, 1: 1.0}, "0=phase 0:0.0,1=phase 1:1.0", {}),
    (PHASES, TABLE, {"pore": "dark"}),
    (PHASES, TABLE, {"threshold": 1}),
]


@pytest.mark.parametrize("phases, table, reading", REFUSED_TABLES)
def test_a_refused_table_raises_the_command_lines_message(tmp_path, phases, table, reading):
    labels = random_labels((12, 20), seed=1)
    arguments = write_labels(labels, tmp_path / "labels.pgm")
    message = batch_failure(*arguments, f"--phases={table}",
                            *(f"--{k}={v}" for k, v in reading.items()))
    with pytest.raises(ValueError) as raised:
        quellane.Specimen(labels, phases=phases, **reading)
    assert str(raised.value) == message


@pytest.mark.parametrize("phases, error", [
    ([0, 1], TypeError), ({0.5: 1.0}, TypeError), ({0: (1.0,)}, TypeError),
    ({0: ("a", "b")}, TypeError), ({0: (3, 1.0)}, TypeError), ({True: 1.0}, TypeError),
    ({0: ("solide, sec", 0.0)}, ValueError), ({0: ("deux\nlignes", 0.0)}, ValueError),
])
def test_a_table_that_the_command_line_cannot_spell_is_refused(phases, error):
    with pytest.raises(error, match="phases"):
        quellane.Specimen(np.zeros((12, 20), dtype=np.uint8), phases=phases)


def read_image(path) -> np.ndarray:
    """The pages of a PNG or a TIFF stack, (rows, width) or (pages, rows, width)."""
    image = pytest.importorskip("PIL.Image").open(path)
    pages = []
    for k in range(getattr(image, "n_frames", 1)):
        image.seek(k)
        pages.append(np.array(image))
    return pages[0] if len(pages) == 1 else np.stack(pages)


# Each generator, plane and volume: the levels that generate --out writes.
GENERATED = [
    ("boolean", dict(size=(48, 64), seed=4, porosity=40, radius=2.5)),
    ("boolean", dict(size=(20, 24, 16), seed=4, radius=3, grains_are_pores=True, porosity=70)),
    ("field", dict(size=(48, 64), seed=9, porosity=55, correlation=2)),
    ("field", dict(size=(16, 24, 20), seed=9, correlation=1.5, threads=3)),
    ("concrete", dict(size=(64, 80), seed=1, dmin=3, dmax=12, fraction=35, itz=1.5)),
    ("concrete", dict(size=(32, 40, 24), seed=6, dmin=4, dmax=8, fraction=25, itz=1,
                      phases={0: 0.0, 128: ("itz", 0.01), 255: ("pâte", 0.0025)})),
]


def generate_arguments(kind: str, options: dict) -> list[str]:
    arguments = ["generate", kind]
    for keyword, value in options.items():
        option = "--jobs" if keyword == "threads" else "--" + keyword.replace("_", "-")
        if value is True:
            arguments.append(option)
        elif keyword == "size":
            arguments += [option, "x".join(map(str, value))]
        elif keyword != "phases":
            arguments += [option, str(value)]
    return arguments


@pytest.mark.parametrize("kind, options", GENERATED)
def test_a_generated_specimen_has_the_levels_of_the_command_lines_file(tmp_path, kind, options):
    path = tmp_path / ("generated.png" if len(options["size"]) == 2 else "generated.tif")
    completed = subprocess.run([os.environ["QUELLANE_BATCH"], *generate_arguments(kind, options),
                                "--out", str(path), "--json", "--quiet"],
                               check=True, capture_output=True, text=True)
    image = read_image(path)
    specimen = quellane.generate(kind, **options, name=str(path))
    assert specimen.generated == json.loads(completed.stdout)
    assert specimen.cells.shape == image.shape
    if kind == "concrete":
        assert np.array_equal(specimen.labels, image)
        given = options.get("phases", {0: 0.0, 128: 1.0, 255: 1.0})
        assert [(p.level, p.diffusivity) for p in specimen.phases] == [
            (level, phase[1] if isinstance(phase, tuple) else phase)
            for level, phase in given.items()]
    else:
        assert set(np.unique(image)) <= {0, 255}
        assert specimen.phases is None and np.array_equal(specimen.cells, image == 255)


def test_a_generated_specimen_is_named_by_its_seed_and_runs():
    concrete = quellane.generate("concrete", size=(40, 60), seed=7, dmin=3, dmax=9)
    assert concrete.name == "concrete, graine 7" and concrete.generated["file"] == concrete.name
    assert [p.name for p in concrete.phases] == ["granulat", "ITZ", "pâte"]
    assert np.array_equal(quellane.generate("concrete", size=(40, 60), seed=7, dmin=3,
                                            dmax=9).labels, concrete.labels)
    [point] = quellane.research(concrete, seed=1, walk="none", reference=True)
    assert point["specimen"] == concrete.name and point["referenceCoefficient"]["mean"] > 0
    assert sum(p.fraction for p in point.phases) == pytest.approx(1)


# Options that generate refuses, with quellane-batch's message.
REFUSED_GENERATORS = [
    ("cube", {}),
    ("field", dict(radius=3)),
    ("concrete", dict(porosity=30)),
    ("boolean", dict(size=(12,))),
    ("boolean", dict(size=(4, 30))),
    ("boolean", dict(radius=0.1)),
    ("field", dict(porosity=100)),
    ("concrete", dict(dmin=20, dmax=10)),
    ("concrete", dict(size=(20, 30), dmin=40, dmax=40)),
    ("boolean", dict(seed=-1)),
    ("field", dict(threads=0)),
]


@pytest.mark.parametrize("kind, options", REFUSED_GENERATORS)
def test_a_refused_generator_raises_the_command_lines_message(tmp_path, kind, options):
    message = batch_failure(*generate_arguments(kind, options), "--out", str(tmp_path / "g.png"))
    with pytest.raises(ValueError) as raised:
        quellane.generate(kind, **options)
    assert str(raised.value) == message


@pytest.mark.parametrize("options", [dict(radius=True), dict(grains_are_pores="yes")])
def test_a_generator_option_of_the_wrong_type_is_refused(options):
    with pytest.raises(TypeError):
        quellane.generate("boolean", **options)
