# Type hints of the package, with the keyword arguments of run() and research() written out: each
# is the option of quellane-batch of the same name ("_" for "-", threads for --jobs), whose table
# checks it; a keyword that quellane-batch gains reaches run() and research() without a change
# here, and is listed here for editors.

from collections.abc import Mapping
from dataclasses import dataclass
from os import PathLike
from typing import Any, Callable, Literal, overload

import numpy as np
import pandas

from . import _quellane

__version__: str

_Path = str | bytes | PathLike[str] | PathLike[bytes]
_Ticks = int | Literal["auto"]
_MoveCount = Literal[4, 6, 8, 26]

@dataclass(frozen=True)
class Progress:
    """How far a run is, as a progress= callable receives it about ten times a second and once
    at the end."""

    ticks_done: int
    ticks_total: int
    points_done: int | None = None
    """None for run(), as the three below."""
    points: int | None = None
    replicas_done: int | None = None
    replicas: int | None = None
    solve_step: int | None = None
    """The step a reference's solve has reached, 0 while none has started; None for run()."""
    solve_residual: float | None = None

_Progress = bool | Callable[[Progress], object] | None

@dataclass(frozen=True)
class Reference:
    """The exact steady state of the walk's mean-field equation on a specimen's pore space."""

    coefficient: float
    """The diffusion coefficient the steady flux gives, in cells² per tick."""
    concentration: np.ndarray
    """Every lattice cell's concentration (float64, (rows, columns), or (layers, rows, columns)
    for a volume, top row first): 1 in the reservoir, 0 at the exit, NaN where no flux passes."""
    moves: Literal[6, 8]
    """The moves the equation exchanges through: the plane walk's 8, or a volume's 6 faces."""

@dataclass(frozen=True)
class Axes:
    """The reference along every axis (Specimen.reference(direction="all")), each None when the
    specimen does not percolate that way; concentrations laid over the specimen's lattice."""

    x: Reference | None
    y: Reference | None
    z: Reference | None
    """None for a plane specimen too."""
    anisotropy: float | None
    """The largest coefficient over the smallest; None when an axis does not percolate."""

@dataclass(frozen=True)
class Field:
    """What field= writes (.vti), in the order of RunResult.lattice (top row first; the file has
    row 1, the bottom, first)."""

    phase: np.ndarray
    """uint8: 0 pore, 1 solid, 2 the reservoir, 3 the exit column."""
    occupancy: np.ndarray | None
    """float32; None without a tick in the window."""
    concentration: np.ndarray | None
    """float32; None without reference=, or with direction="all"."""
    spacing: float
    concentration_x: np.ndarray | None = ...
    """float32, direction="all": each axis's, laid over this lattice; None when the file has
    none along that axis."""
    concentration_y: np.ndarray | None = ...
    concentration_z: np.ndarray | None = ...

def read_field(path: _Path) -> Field:
    """The arrays of a field file that field= or quellane-batch --field wrote."""

# A count of moves, or what holds one: a research point, RunResult.record, a RunResult, a
# Reference.
_Moves = _MoveCount | Mapping[str, Any] | RunResult | Reference

@dataclass(frozen=True)
class Phase:
    """One phase of a specimen of phases, and the share of the cells it holds."""

    level: int
    """The label of its cells."""
    name: str
    diffusivity: float
    """Relative to the free liquid's, 0 (solid) to 1 (pore)."""
    fraction: float
    connected_fraction: float
    """Its cells joining reservoir and exit, over all cells."""

# Each label's diffusivity, or its name and diffusivity.
_Phases = Mapping[int, float | tuple[str, float]]

class Specimen:
    """The pore space of a specimen: the lattice's columns 9 to C - 1, True where pore."""

    _specimen: _quellane.Specimen
    _generated: dict[str, Any] | None
    def __init__(self, cells: np.ndarray, *, phases: _Phases | None = None,
                 pore: Literal["bright", "dark"] | None = None, threshold: int | None = None,
                 direction: Literal["x", "y", "z"] = "x", name: str = "tableau numpy") -> None:
        """Reads a bool or integer array, (rows, width) or (layers, rows, width) for a volume,
        top row first, as --specimen reads an image or a TIFF stack; with phases=, an array of
        labels as --phases reads a labelled image (a label without a name is "phase LABEL").
        pore=None is "bright"."""
    @classmethod
    def random(cls, *, seed: int, name: str | None = None, rows: int = 70, columns: int = 80,
               porosity: float = 50,
               layers: int = 1) -> Specimen:
        """The specimen of the lattice that run(seed=seed, ...) starts from."""
    @property
    def rows(self) -> int: ...
    @property
    def layers(self) -> int:
        """1 for a plane specimen."""
    @property
    def width(self) -> int:
        """Specimen columns; the lattice has 9 more (the reservoir and the exit)."""
    @property
    def columns(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def cells(self) -> np.ndarray:
        """A read-only bool view, (rows, width) or (layers, rows, width), top row first, True
        where pore."""
    @property
    def labels(self) -> np.ndarray | None:
        """A read-only copy of the labels (uint8, or uint16 above 255), laid out as cells; None
        without phases."""
    @property
    def phases(self) -> list[Phase] | None:
        """Each phase with its fractions; None without phases."""
    @property
    def generated(self) -> dict[str, Any] | None:
        """What quellane-batch generate --json reports of a specimen of generate(); None
        otherwise."""
    @property
    def porosity(self) -> float: ...
    @property
    def connected_porosity(self) -> float: ...
    @property
    def percolates(self) -> bool: ...
    @overload
    def reference(self, direction: Literal["x", "y", "z"] = "x",
                  sides: Literal["walls", "periodic"] = "walls") -> Reference | None: ...
    @overload
    def reference(self, direction: Literal["all"],
                  sides: Literal["walls", "periodic"] = "walls") -> Axes: ...
    def reference(self, direction: str = "x", sides: str = "walls") -> Reference | Axes | None:
        """The mean-field reference along direction; None when the pore space does not
        percolate that way; "all": every axis."""

@dataclass(frozen=True)
class RunResult:
    """A plain run, as quellane-batch --json reports it, with its series and lattice."""

    record: dict
    series: np.ndarray
    """Cumulative exits, one sample every 30 ticks (int32)."""
    lattice: np.ndarray
    """The final lattice's cell codes (int8, top row first): (rows, columns), or (layers, rows,
    columns) for a volume."""
    field: Field | None
    """With field=: the field file's arrays, in the order of lattice."""
    @property
    def coefficient(self) -> float | None: ...
    @property
    def exits(self) -> int: ...

@dataclass(frozen=True)
class Estimate:
    """A value over independent samples: mean, 95 % Student-t interval, standard deviation; the
    interval and the deviation None with a single sample."""

    mean: float
    ci_low: float | None
    ci_high: float | None
    sd: float | None
    n: int

@dataclass(frozen=True)
class TracerAxis:
    """A tracer walk along one axis, over the groups of walkers of the percolating replicas; each
    estimate None when no group gives a value."""

    diffusivity: Estimate | None
    """D_axis of the pore space, cells² per tick."""
    coefficient: Estimate | None
    """φ × D_axis, the reference's counterpart."""
    relative_diffusivity: Estimate | None
    formation_factor: Estimate | None
    tortuosity_factor: Estimate | None
    minus_reference: Estimate | None
    """(D − reference) / reference; None without a reference along the axis."""
    relative_diffusivity_at: np.ndarray
    """D(t) / D0 at Tracer.ticks (float64)."""

@dataclass(frozen=True)
class Tracer:
    """A point's tracer walk along each axis of its lattice."""

    ticks: np.ndarray
    """The sample ticks of D(t) (int64, logarithmically spaced)."""
    x: TracerAxis
    y: TracerAxis
    z: TracerAxis | None
    """None for a plane lattice."""

class Point(dict[str, Any]):
    """A point of a research run: the dict of quellane-batch's JSON line, key for key."""

    @property
    def tracer(self) -> Tracer | None:
        """The tracer walk along every axis; None unless walk="tracer", or when no replica
        percolates."""
    @property
    def phases(self) -> list[Phase] | None:
        """Each phase of the specimen with its fractions; None for a specimen without phases."""

class Records(list[Point]):
    """The points of a research run, each with the keys of quellane-batch's JSON line."""

    field: Field | None
    """With field=: the field file's arrays, in the order of RunResult.lattice."""

    def to_dataframe(self) -> pandas.DataFrame:
        """One row per point, nested keys joined by "." ("fluxEstimate.mean",
        "tracer.x.coefficient.ciLow"), each phase under its label ("phases.128.fraction");
        needs pandas."""
    def tracer_dataframe(self) -> pandas.DataFrame:
        """D(t) / D0 in long format: columns point, value, axis, ticks, relative_diffusivity;
        needs pandas."""

def run(specimen: Specimen | None = None, *, rows: int = ..., columns: int = ..., ions: int = ...,
        porosity: float = ..., layers: int = ..., moves: Literal[4, 6, 8, 26] = ...,
        ticks: _Ticks = ..., seed: int = ..., walk_seed: int = ...,
        csv: _Path = ..., bmp: _Path = ..., save_specimen: _Path = ..., field: _Path = ...,
        threads: int = ..., progress: _Progress = None) -> RunResult:
    """A plain run, as quellane-batch without research options; writes csv=, bmp=,
    save_specimen= and field= files as it does. Raises ValueError for a bad value, OSError for a file that
    cannot be written, KeyboardInterrupt on Ctrl+C."""

def research(specimen: Specimen | None = None, *, rows: int = ..., columns: int = ...,
             ions: int = ..., porosity: float = ..., layers: int = ...,
             moves: Literal[4, 6, 8, 26] = ..., ticks: _Ticks = ..., seed: int = ...,
             replicas: int = ..., threads: int = ..., window: tuple[int, int] | str = ...,
             reference: bool = ..., walk: Literal["none", "tracer"] = ..., walkers: int = ...,
             sides: Literal["walls", "periodic"] = ..., cell_size: float = ...,
             free_diffusivity: float = ..., sweep: tuple[str, float, float, float] | str = ...,
             out: _Path = ..., plot: _Path = ..., plot_scale: Literal["linear", "log"] = ...,
             plot_quantity: Literal["D", "relative", "formation"] = ...,
             point: int = ..., field: _Path = ..., field_replica: int = ...,
             direction: Literal["all"] = ..., subvolumes: int = ...,
             generate: Literal["boolean", "field", "concrete"] = ..., radius: float = ...,
             grains_are_pores: bool = ..., correlation: float = ..., dmin: float = ...,
             dmax: float = ..., fraction: float = ..., itz: float = ..., phases: _Phases = ...,
             progress: _Progress = None) -> Records:
    """A research run, as quellane-batch with research options: one record per point; replicas
    that did not reach the steady state give a RuntimeWarning."""

def generate(kind: Literal["boolean", "field", "concrete"], *,
             size: tuple[int, int] | tuple[int, int, int] | str | None = None,
             seed: int | None = None, porosity: float | None = None, radius: float | None = None,
             grains_are_pores: bool = False, correlation: float | None = None,
             dmin: float | None = None, dmax: float | None = None, fraction: float | None = None,
             itz: float | None = None, phases: _Phases | None = None, threads: int | None = None,
             name: str | None = None) -> Specimen:
    """The microstructure that quellane-batch generate KIND writes with the same options, level
    for level (porosity and fraction in percent, lengths in cells, None quellane-batch's
    default): boolean and field pore (255) and solid (0); concrete labelled 0 (aggregate), 128
    (ITZ), 255 (paste), read with phases=, or as granulat 0, ITZ 1 and pâte 1. Raises
    ValueError with quellane-batch's message for a bad option."""

def relative_diffusivity(diffusivity: float | None, moves: _Moves = 8) -> float | None:
    """D / D0, D0 the free diffusivity of the walk's moves (8, the plane walk's, unless told: a
    count, or the record the diffusivity comes from). Raises ValueError for another count of
    moves or a diffusivity that is not finite."""

def formation_factor(diffusivity: float | None, moves: _Moves = 8) -> float | None:
    """D0 / D; None unless D > 0."""

def tortuosity_factor(diffusivity: float | None, porosity: float,
                      moves: _Moves = 8) -> float | None:
    """ε D0 / D, ε the porosity (0 to 1); None unless D > 0. Raises ValueError for a porosity
    outside 0 to 1."""
