"""The field file of quellane-batch --field, read back by VTK's own reader (Debian's
python3-vtk9), not by a parser of ours."""

import json
import os
import subprocess

import numpy as np
import pytest
import vtk
from vtk.util.numpy_support import vtk_to_numpy

PORE, SOLID, RESERVOIR, EXIT = 0, 1, 2, 3


def batch(*arguments: str) -> str:
    completed = subprocess.run([os.environ["QUELLANE_BATCH"], "--quiet", *arguments],
                               check=True, capture_output=True, text=True)
    return completed.stdout


def read_field(path):
    """The image's cell counts, spacing, origin and its cell arrays as (layers, rows, columns)
    arrays, row 1 of the lattice (the bottom) first."""
    reader = vtk.vtkXMLImageDataReader()
    reader.SetFileName(str(path))
    reader.Update()
    image = reader.GetOutput()
    assert image.GetNumberOfCells() > 0, f"VTK could not read {path}"
    points = image.GetDimensions()
    cells = tuple(n - 1 for n in points)
    data = image.GetCellData()
    arrays = {}
    for i in range(data.GetNumberOfArrays()):
        values = vtk_to_numpy(data.GetArray(i))
        # VTK's cells run x (column) fastest, then y (the row), then z (the layer).
        arrays[data.GetArrayName(i)] = values.reshape(cells[2], cells[1], cells[0])
    return cells, image.GetSpacing(), image.GetOrigin(), arrays


def stripes(path, rows, width):
    """A PGM specimen of horizontal stripes two rows high, pore (white) first: channels along
    the flow."""
    image = np.zeros((rows, width), np.uint8)
    for row in range(rows):
        image[row, :] = 255 if row % 4 < 2 else 0
    path.write_bytes(f"P5 {width} {rows} 255\n".encode() + image.tobytes())
    return image == 0


def test_a_plain_run_on_a_specimen_writes_its_phase_and_occupancy(tmp_path):
    rows, width = 12, 31
    solid = stripes(tmp_path / "stripes.pgm", rows, width)
    batch("--specimen", str(tmp_path / "stripes.pgm"), "--seed", "5", "--ions", "40",
          "--ticks", "3000", "--field", str(tmp_path / "f.vti"))
    cells, spacing, origin, arrays = read_field(tmp_path / "f.vti")
    columns = width + 9
    assert cells == (columns, rows, 1)
    assert spacing == (1.0, 1.0, 1.0) and origin == (0.0, 0.0, 0.0)
    assert sorted(arrays) == ["occupancy", "phase"]

    phase = arrays["phase"][0]
    assert phase.dtype == np.uint8
    assert (phase[:, :8] == RESERVOIR).all()
    assert (phase[:, -1] == EXIT).all()
    # The image's top row is the lattice's top row, R.
    np.testing.assert_array_equal(phase[::-1, 8:-1], np.where(solid, SOLID, PORE))

    occupancy = arrays["occupancy"][0]
    assert occupancy.dtype == np.float32
    assert ((occupancy >= 0) & (occupancy <= 1)).all()
    assert (occupancy[phase == SOLID] == 0).all()
    assert (occupancy[:, -1] == 0).all()  # a tick ends by removing the ions there
    # The reservoir is topped up to 40 % every tick; ions walking back from the specimen keep
    # it a little above.
    assert 0.40 <= occupancy[:, :8].mean() <= 0.46
    # The channels fill from the reservoir towards the exit.
    channel = occupancy[-1, 8:-1]
    assert channel[:5].mean() > channel[-5:].mean() > 0


# The sizes leave every remainder of the arrays' byte counts (8 + cells, 8 + 4 x cells) by 3:
# every padding of base64.
@pytest.mark.parametrize("rows, columns, layers, moves", [(7, 28, 1, 8), (5, 24, 4, 6),
                                                          (4, 20, 4, 26)])
def test_the_reference_concentration_falls_linearly_across_an_open_lattice(
        tmp_path, rows, columns, layers, moves):
    batch("--rows", str(rows), "--columns", str(columns), "--layers", str(layers), "--moves",
          str(moves), "--porosity", "100", "--seed", "2", "--walk", "none", "--reference",
          "--cell-size", "2.5e-6", "--field", str(tmp_path / "open.vti"))
    cells, spacing, _, arrays = read_field(tmp_path / "open.vti")
    assert cells == (columns, rows, layers)
    assert spacing == pytest.approx((2.5e-6,) * 3)
    assert "occupancy" not in arrays  # no walk, no tick
    concentration = arrays["concentration"]
    # Column 8 is held at 1 and column C at 0; in between, the open lattice's steady state is
    # the straight line between them, in every row and layer.
    column = np.arange(1, columns + 1)
    expected = np.clip((columns - column) / (columns - 8), 0, 1)
    np.testing.assert_allclose(concentration, np.broadcast_to(expected, concentration.shape),
                               atol=1e-6)


def test_the_occupancy_follows_the_reference_cell_by_cell(tmp_path):
    """In the steady state the walk's mean occupancy of a pore cell is the reservoir's ion
    density times the mean-field concentration there: the two arrays describe the same cells."""
    batch("--rows", "16", "--columns", "36", "--layers", "4", "--porosity", "70", "--seed", "1",
          "--ticks", "20000", "--reference", "--field", str(tmp_path / "f.vti"))
    _, _, _, arrays = read_field(tmp_path / "f.vti")
    phase, occupancy, concentration = (arrays[name]
                                       for name in ("phase", "occupancy", "concentration"))
    carrying = (phase == PORE) & ~np.isnan(concentration)
    assert np.corrcoef(occupancy[carrying], concentration[carrying])[0, 1] > 0.98
    slope, _ = np.polyfit(concentration[carrying], occupancy[carrying], 1)
    assert slope == pytest.approx(occupancy[phase == RESERVOIR].mean(), abs=0.03)


def test_the_concentration_is_nan_on_solid_cells(tmp_path):
    stripes(tmp_path / "stripes.pgm", 8, 21)
    batch("--specimen", str(tmp_path / "stripes.pgm"), "--seed", "1", "--walk", "none",
          "--reference", "--field", str(tmp_path / "f.vti"))
    _, _, _, arrays = read_field(tmp_path / "f.vti")
    phase, concentration = arrays["phase"], arrays["concentration"]
    assert np.isnan(concentration[phase == SOLID]).all()
    assert not np.isnan(concentration[phase != SOLID]).any()


def test_the_replica_asked_for_is_the_plain_run_of_its_seeds(tmp_path):
    """--field-replica K writes replica K's field: the plain run with that replica's lattice
    and walk seeds, the same ticks and so the same window, writes the same arrays."""
    common = ["--rows", "16", "--columns", "36", "--layers", "3", "--porosity", "70",
              "--ticks", "1200"]
    line = batch(*common, "--seed", "9", "--replicas", "3", "--field-replica", "2", "--json",
                 "--field", str(tmp_path / "replica.vti"))
    replica = json.loads(line)["runs"][2]
    batch(*common, "--seed", str(replica["latticeSeed"]), "--walk-seed",
          str(replica["walkSeed"]), "--field", str(tmp_path / "plain.vti"))
    first_of = read_field(tmp_path / "replica.vti")[3]
    plain = read_field(tmp_path / "plain.vti")[3]
    for name in ("phase", "occupancy"):
        np.testing.assert_array_equal(first_of[name], plain[name])
    assert (first_of["occupancy"] > 0).any()
    other = read_field_of_replica(tmp_path, common, 0)
    assert not np.array_equal(other["phase"], first_of["phase"])


def read_field_of_replica(tmp_path, common, replica):
    batch(*common, "--seed", "9", "--replicas", "3", "--field-replica", str(replica),
          "--field", str(tmp_path / "other.vti"))
    return read_field(tmp_path / "other.vti")[3]


def test_a_dash_writes_the_field_to_standard_output(tmp_path):
    written = batch("--rows", "6", "--columns", "24", "--ticks", "60", "--seed", "3", "--field",
                    "-")
    (tmp_path / "out.vti").write_text(written)
    cells, _, _, arrays = read_field(tmp_path / "out.vti")
    assert cells == (24, 6, 1)
    assert "Coefficient" not in written


def test_a_replica_that_does_not_percolate_has_its_phase_alone(tmp_path):
    completed = subprocess.run(
        [os.environ["QUELLANE_BATCH"], "--quiet", "--rows", "10", "--columns", "28", "--porosity",
         "10", "--seed", "1", "--reference", "--field", str(tmp_path / "f.vti")],
        check=True, capture_output=True, text=True)
    assert "la réplique 0 ne percole pas" in completed.stderr
    cells, _, _, arrays = read_field(tmp_path / "f.vti")
    assert cells == (28, 10, 1)
    assert sorted(arrays) == ["phase"]
