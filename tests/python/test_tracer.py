"""Tracer walks from Python: their estimates and D(t) as arrays, and in data frames."""

import dataclasses
import re
import sys

import numpy as np
import pytest

import quellane


def snake(key: str) -> str:
    return re.sub(r"[A-Z]", lambda m: "_" + m.group().lower(), key)


# Open specimens: without a solid cell every walker diffuses freely, mirrored or wrapped at the
# faces, so D/D0 = 1 along every axis and at every time.
@pytest.mark.parametrize("shape, options", [
    ((40, 48), {}),
    ((40, 48), {"moves": 4, "sides": "periodic"}),
    ((12, 16, 20), {}),
    ((12, 16, 20), {"moves": 26, "sides": "periodic"}),
])
def test_an_open_specimen_diffuses_freely_along_every_axis(shape, options):
    specimen = quellane.Specimen(np.ones(shape, bool))
    [point] = quellane.research(specimen, walk="tracer", walkers=3200, seed=5, **options)
    tracer = point.tracer
    assert (tracer.z is None) == (len(shape) == 2)
    assert tracer.ticks.dtype == np.int64 and tracer.ticks[0] == 1
    # ticks="auto" (the default) lengthens the walk; D(t) runs to its end.
    [replica] = point["runs"]
    assert np.all(np.diff(tracer.ticks) > 0) and tracer.ticks[-1] == replica["ticks"]
    for axis in (tracer.x, tracer.y) + ((tracer.z,) if tracer.z else ()):
        relative = axis.relative_diffusivity
        # Twice the half-width of the 95 % interval: about four standard errors.
        assert abs(relative.mean - 1) <= relative.ci_high - relative.ci_low
        assert relative.n == 16 and relative.ci_low < relative.mean < relative.ci_high
        assert axis.minus_reference is None
        assert axis.relative_diffusivity_at.shape == tracer.ticks.shape
        assert np.all(np.abs(axis.relative_diffusivity_at - 1) < 0.15)


def test_the_tracer_view_holds_every_value_of_the_json_line_under_its_snake_case_name(cli):
    options = dict(seed=2, rows=20, columns=24, layers=16, porosity=70, walkers=800,
                   reference=True)
    [point] = quellane.research(walk="tracer", **options)
    tracer = point.tracer
    assert tracer.ticks.tolist() == point["tracer"]["ticks"]
    for name in ("x", "y", "z"):
        along = getattr(tracer, name)
        for key, value in point["tracer"][name].items():
            ours = getattr(along, snake(key))
            if key == "relativeDiffusivityAt":
                assert ours.dtype == np.float64 and ours.tolist() == value
            elif value is None:
                assert ours is None, key
            else:
                assert dataclasses.asdict(ours) == {snake(k): v for k, v in value.items()}, key
    # The replica's reference lies along x only.
    assert tracer.x.minus_reference is not None
    assert tracer.y.minus_reference is None and tracer.z.minus_reference is None
    # A line that the command line wrote reads the same way.
    [line] = cli("--walk", "tracer", *(f"--{k}={v}" for k, v in options.items() if v is not True),
                 "--reference")
    again = quellane.Point(line).tracer
    assert again.x.coefficient == tracer.x.coefficient
    assert np.array_equal(again.z.relative_diffusivity_at, tracer.z.relative_diffusivity_at)


def test_without_a_tracer_walk_or_percolation_a_point_has_no_tracer():
    points = quellane.research(seed=3, rows=40, columns=48, walk="tracer", walkers=320,
                               sweep=("porosity", 40, 60, 20))
    assert points[0]["percolates"] is False and points[0].tracer is None
    assert points[1].tracer is not None
    [point] = quellane.research(seed=3, walk="none")
    assert point.tracer is None


@pytest.fixture(scope="module")
def swept():
    # Porosity 40 does not percolate on these lattices.
    return quellane.research(seed=3, rows=40, columns=48, walk="tracer", walkers=320, replicas=2,
                             sweep=("porosity", 40, 60, 20))


def test_the_data_frame_has_the_tracers_columns_and_its_d_of_t_a_list_a_cell(swept):
    frame = swept.to_dataframe()
    for axis in ("x", "y"):
        for quantity in ("diffusivity", "coefficient", "relativeDiffusivity", "formationFactor",
                         "tortuosityFactor"):
            for member in ("mean", "ciLow", "ciHigh"):
                assert f"tracer.{axis}.{quantity}.{member}" in frame.columns
    assert "tracer.z.coefficient.mean" not in frame.columns
    assert np.isnan(frame["tracer.x.coefficient.mean"][0])
    assert frame["tracer.x.coefficient.mean"][1] == swept[1].tracer.x.coefficient.mean
    assert frame["tracer.x.relativeDiffusivityAt"][1] == swept[1]["tracer"]["x"][
        "relativeDiffusivityAt"]


def test_the_long_frame_has_a_row_per_point_axis_and_sample_tick(swept):
    long = swept.tracer_dataframe()
    assert list(long.columns) == ["point", "value", "axis", "ticks", "relative_diffusivity"]
    tracer = swept[1].tracer
    assert set(long["point"]) == {1} and set(long["value"]) == {60}
    for axis in ("x", "y"):
        rows = long[long["axis"] == axis]
        assert rows["ticks"].tolist() == tracer.ticks.tolist()
        assert np.array_equal(rows["relative_diffusivity"].to_numpy(),
                              getattr(tracer, axis).relative_diffusivity_at)
    assert len(long) == 2 * len(tracer.ticks)
    empty = quellane.research(seed=3, walk="none").tracer_dataframe()
    assert empty.empty and list(empty.columns) == list(long.columns)


def test_without_pandas_the_frames_name_the_package_that_has_it(swept, monkeypatch):
    monkeypatch.setitem(sys.modules, "pandas", None)
    for frame in (swept.to_dataframe, swept.tracer_dataframe):
        with pytest.raises(ImportError, match="l'a avec le paquet python3-pandas"):
            frame()
