"""Quellane from Python: ions diffusing through porous concrete, on the C++ code of quellane-batch.

A run takes quellane-batch's options as keyword arguments, spelt with "_" for "-"
(``walk_seed=`` for ``--walk-seed``) and ``threads=`` for ``--jobs``; a flag is ``True``; a value
of ``--sweep`` or ``--window`` may be a tuple (``sweep=("porosity", 30, 70, 10)``,
``window=(50, 100)``). The option table of quellane-batch checks them: a bad value raises
ValueError with the program's message, naming the argument and its range; an unknown keyword
raises TypeError naming the nearest one. A path is a str or an os.PathLike (bytes are decoded as
the file system spells names). Results carry the keys of quellane-batch's JSON, which the same
code writes.

    >>> import quellane
    >>> points = quellane.research(sweep=("porosity", 60, 80, 10), replicas=3, seed=1, rows=40,
    ...                            columns=48, ticks="auto", reference=True)
    >>> frame = points.to_dataframe()
    >>> frame[["porosity", "fluxEstimate.mean", "referenceCoefficient.mean"]].round(3)
       porosity  fluxEstimate.mean  referenceCoefficient.mean
    0        60              0.072                      0.069
    1        70              0.136                      0.129
    2        80              0.214                      0.205

Every run releases the GIL, so runs in several Python threads proceed side by side; Ctrl+C
interrupts a run, or a reference's solve, with KeyboardInterrupt within a fraction of a second.
A long run shows quellane-batch's progress bar on standard error when it is a terminal or a
Jupyter notebook's; ``progress=`` chooses otherwise (see Progress).

numpy is needed for arrays only (run(), a specimen from an array or generate(), its cells, labels
and reference):
research() and the rest work in an interpreter without it.
"""

from __future__ import annotations

import base64
import difflib
import importlib
import json
import math
import numbers
import os
import re
import sys
import time
import warnings
import xml.etree.ElementTree as ElementTree
from collections.abc import Mapping
from dataclasses import astuple, dataclass, replace
from typing import TYPE_CHECKING

from . import _quellane

if TYPE_CHECKING:
    import numpy as np

__version__: str = _quellane.__version__

__all__ = [
    "Axes",
    "Estimate",
    "Field",
    "Phase",
    "Point",
    "Progress",
    "Reference",
    "Records",
    "RunResult",
    "Specimen",
    "Tracer",
    "TracerAxis",
    "formation_factor",
    "generate",
    "read_field",
    "relative_diffusivity",
    "research",
    "run",
    "tortuosity_factor",
]

# Options that are no keyword of run() or research(): what the command line alone needs, the
# specimen (an argument of its own) and the reading of an image (Specimen's).
_NOT_KEYWORDS = {"json", "quiet", "help", "version", "specimen", "pore", "threshold", "direction",
                 "jobs"}

# Names that users reach for, with the keyword they mean, for the names that no keyword is close
# to in spelling.
_SYNONYMS = {"jobs": "threads", "workers": "threads", "processes": "threads", "cores": "threads"}


def _module(name: str, debian_package: str):
    """An optional module, or an ImportError that says which interpreter has it."""
    try:
        return importlib.import_module(name)
    except ImportError:
        raise ImportError(
            f"{name} est introuvable pour {sys.executable} ; le python3 de Debian, /usr/bin/python3, "
            f"l'a avec le paquet {debian_package}") from None


def _numpy():
    return _module("numpy", "python3-numpy")


def _option(keyword: str) -> str:
    return "--jobs" if keyword == "threads" else "--" + keyword.replace("_", "-")


def _keyword(option: str) -> str:
    return "threads" if option == "--jobs" else option[2:].replace("-", "_")


def _text(value: object) -> str:
    """A keyword's value as the command line spells it."""
    if isinstance(value, (tuple, list)):
        if value and isinstance(value[0], str):
            return f"{value[0]}=" + ":".join(_text(v) for v in value[1:])
        return ":".join(_text(v) for v in value)
    if isinstance(value, numbers.Integral):
        return str(int(value))
    if isinstance(value, (bytes, os.PathLike)):
        return os.fsdecode(value)
    return str(value)


def _keywords() -> list[str]:
    return [_keyword(option) for option in _quellane.option_names()
            if _keyword(option) not in _NOT_KEYWORDS]


def _unknown(keyword: str) -> TypeError:
    """The error for a keyword that no option has, naming the one it most likely stands for."""
    close = difflib.get_close_matches(keyword, _keywords(), n=1)
    meant = close[0] if close else _SYNONYMS.get(keyword)
    hint = f" ; voulez-vous dire {meant} ?" if meant else ""
    return TypeError(f"argument inconnu : {keyword}{hint}")


def _arguments(options: dict, research: bool) -> list[str]:
    """The command line of quellane-batch that the keyword arguments stand for."""
    arguments = []
    for keyword, value in options.items():
        use = None if keyword in _NOT_KEYWORDS else _quellane.option_use(_option(keyword))
        if use is None:
            raise _unknown(keyword)
        takes_value, _, research_only = use
        if research_only and not research:
            raise ValueError(f"{keyword} ne s'applique qu'à un essai de recherche : research()")
        if takes_value and isinstance(value, bool):
            raise TypeError(f"{keyword} attend une valeur, pas {value!r}")
        if value is None or value is False:
            continue
        if takes_value:
            text = _text(value)
            if "\0" in text:
                # The C++ side would cut the value, a path above all, at the first NUL.
                raise ValueError(f"{keyword} contient un caractère nul : {value!r}")
            arguments.append(f"{_option(keyword)}={text}")
        elif value is True:
            arguments.append(_option(keyword))
        else:
            raise TypeError(f"{keyword} attend True ou False, pas {value!r}")
    return arguments


def _python_message(message: str) -> str:
    """A message of quellane-batch with the options spelt as keywords."""
    return re.sub(r"--[a-z][a-z-]*", lambda m: _keyword(m.group()), message)


def _call(function, *arguments):
    """Calls into the extension, its messages spelt with the keywords' names."""
    try:
        return function(*arguments)
    except ValueError as error:
        raise ValueError(_python_message(str(error))) from None


def _levels(cells) -> tuple[np.ndarray, int]:
    """A specimen's array as grey levels and the white of their scale."""
    np = _numpy()
    # bool, uint8 and uint16 are read in place (a numpy.memmap is not copied); other integers
    # are brought onto 16 bits.
    array = np.ascontiguousarray(cells)
    if array.dtype == np.bool_:
        return array, 1
    if not np.issubdtype(array.dtype, np.integer):
        raise TypeError(f"une éprouvette est un tableau de booléens ou d'entiers, pas de {array.dtype}")
    if array.dtype in (np.uint8, np.uint16):
        return array, 255 if array.dtype == np.uint8 else 65535
    if array.size and (array.min() < 0 or array.max() > 65535):
        raise ValueError("les valeurs d'une éprouvette vont de 0 à 65535")
    return array.astype(np.uint16), 255 if array.dtype.itemsize == 1 else 65535


@dataclass(frozen=True)
class Phase:
    """One phase of a specimen of phases: its label, name and diffusivity, and the share of the
    specimen's cells that it holds."""

    level: int
    """The label (grey level) of its cells."""
    name: str
    diffusivity: float
    """Relative to the free liquid's: 0 (solid) to 1 (pore)."""
    fraction: float
    """Its cells over all cells."""
    connected_fraction: float
    """Its cells in the cluster that joins reservoir and exit, over all cells (0 for a phase of
    diffusivity 0)."""


def _phase_table(phases) -> str:
    """The text of --phases for a dict {level: diffusivity} or {level: (name, diffusivity)}."""
    if not isinstance(phases, Mapping):
        raise TypeError("phases est un dict {niveau: diffusivité} ou {niveau: (nom, diffusivité)}, "
                        f"pas {type(phases).__name__}")
    entries = []
    for level, phase in phases.items():
        if isinstance(level, bool) or not isinstance(level, numbers.Integral):
            raise TypeError(f"phases : le niveau {level!r} n'est pas un entier")
        if isinstance(phase, (tuple, list)):
            if len(phase) != 2:
                raise TypeError(f"phases : la phase du niveau {level} est (nom, diffusivité), "
                                f"pas {phase!r}")
            name, diffusivity = phase
        else:
            name, diffusivity = f"phase {int(level)}", phase
        if not isinstance(name, str):
            raise TypeError(f"phases : le nom de la phase du niveau {level} est un str, pas {name!r}")
        if any(separator in name for separator in ",\n\r\0"):
            raise ValueError(f"phases : le nom {name!r} contient une virgule, une fin de ligne ou un "
                             "caractère nul")
        if isinstance(diffusivity, bool) or not isinstance(diffusivity, numbers.Real):
            raise TypeError(f"phases : la diffusivité de la phase du niveau {level} est un nombre, "
                            f"pas {diffusivity!r}")
        # repr() gives the shortest text that reads back as the same double.
        entries.append(f"{int(level)}={name}:{float(diffusivity)!r}")
    return ",".join(entries)


@dataclass(frozen=True)
class Reference:
    """The exact steady state of the walk's mean-field equation on a specimen's pore space."""

    coefficient: float
    """The diffusion coefficient the steady flux gives, in cells² per tick."""
    concentration: np.ndarray
    """Every lattice cell's concentration, (rows, columns) or (layers, rows, columns) for a
    volume, top row first: 1 in the reservoir, 0 at the exit, NaN where no flux passes (solid,
    cut-off pores)."""
    moves: int
    """The moves the equation exchanges through: the plane walk's 8, or a volume's 6 faces. The
    derived quantities take it: ``relative_diffusivity(reference.coefficient, reference)``."""


@dataclass(frozen=True)
class Axes:
    """The reference along every axis of a specimen (``Specimen.reference(direction="all")``):
    each None when the specimen does not percolate along it. Every concentration is laid over the
    specimen's own lattice (its flow along x), so that the axes overlay; off x, the reservoir and
    exit columns, which are x's, are NaN."""

    x: Reference | None
    y: Reference | None
    z: Reference | None
    """None for a plane specimen too."""
    anisotropy: float | None
    """The largest coefficient over the smallest; None when an axis does not percolate."""


@dataclass(frozen=True)
class Field:
    """What ``field=`` writes (a VTK XML image, .vti), as arrays in the order of
    ``RunResult.lattice``: (rows, columns), or (layers, rows, columns) for a volume, top row
    first, so that ``phase[..., 8:-1]`` lines up with ``Specimen.cells``.

    The file itself has row 1, the bottom, first: lattice cell (row, column, layer) is its image
    cell (column - 1, row - 1, layer - 1), so that y points up in ParaView. Its arrays, read
    flat as (layers, rows, columns), are these flipped along the rows (``np.flip(a, -2)``).
    """

    phase: np.ndarray
    """uint8: 0 pore (empty or holding an ion), 1 solid, 2 the reservoir, 3 the exit column."""
    occupancy: np.ndarray | None
    """float32: the fraction of the window's ticks each cell held an ion; None without a tick in
    the window."""
    concentration: np.ndarray | None
    """float32: the mean-field steady state (reference=); None without it, or with
    direction="all"."""
    spacing: float
    """The cells' side: metres with cell_size=, otherwise 1."""
    concentration_x: np.ndarray | None = None
    """float32, direction="all": the steady state along x, in place of concentration (and
    concentration_y, concentration_z likewise, laid over this lattice as Axes says); None
    otherwise, or when the specimen does not percolate that way."""
    concentration_y: np.ndarray | None = None
    concentration_z: np.ndarray | None = None
    """None for a plane specimen too."""


_FIELD_TYPES = {"UInt8": "<u1", "Float32": "<f4"}


def read_field(path: str | os.PathLike) -> Field:
    """The arrays of a field file that ``field=`` or ``quellane-batch --field`` wrote."""
    np = _numpy()
    image = ElementTree.parse(os.fspath(path)).getroot().find("ImageData")
    _, columns, _, rows, _, layers = (int(n) for n in image.get("WholeExtent").split())
    shape = (rows, columns) if layers == 1 else (layers, rows, columns)
    arrays = {}
    for array in image.iter("DataArray"):
        data = base64.b64decode(array.text)
        size = int.from_bytes(data[:8], "little")
        values = np.frombuffer(data[8:8 + size], dtype=_FIELD_TYPES[array.get("type")])
        arrays[array.get("Name")] = np.flip(values.reshape(shape), -2).copy()
    along = {name: arrays.get(name) for name in
             ("concentration_x", "concentration_y", "concentration_z")}
    return Field(arrays["phase"], arrays.get("occupancy"), arrays.get("concentration"),
                 float(image.get("Spacing").split()[0]), **along)


class Specimen:
    """The pore space of a specimen: the lattice's columns 9 to C - 1, True where pore.

    ``Specimen(cells)`` reads a 2-D numpy array (top row first, flow from left to right) as
    quellane-batch reads a segmented image: bool arrays are pore where True; integer arrays with
    two values are pore at the higher one (the brighter), unless ``pore="dark"``; other arrays
    need ``threshold=`` (pore where value >= threshold). ``direction="y"`` makes the flow go from
    the top edge to the bottom, ``direction="z"`` a volume's layers from the first to the last.
    ``name`` stands for the image's path in the results.

    A 3-D array, (layers, rows, width), is a volume, read as quellane-batch reads a TIFF stack
    (``cells[k]`` is page k + 1) or the raw volume of the same bytes (``--raw-size
    RxCxL`` with R, C, L = rows, width, layers): the pore and solid are those of the whole volume.

    ``phases=`` reads an array of labels as ``--phases`` reads a labelled image: each label is a
    phase of a diffusivity relative to the free liquid's, 0 (solid) to 1 (pore), given as
    ``{label: diffusivity}`` (the phase of label 128 is then named "phase 128") or
    ``{label: (name, diffusivity)}``; every label of the array must be one of them, and pore=
    and threshold= do not apply. A cell is pore where its phase's diffusivity is above 0, and
    every result reports each phase's fraction (Point.phases):

    >>> import numpy as np
    >>> labels = np.tile([0, 1, 1, 2], (4, 3))
    >>> specimen = Specimen(labels, phases={0: ("solide", 0.0), 1: ("gel", 0.0025), 2: 1.0})
    >>> specimen.porosity, [(p.name, p.fraction) for p in specimen.phases]
    (0.75, [('solide', 0.25), ('gel', 0.5), ('phase 2', 0.25)])
    >>> Specimen(labels, phases={0: 0.0, 1: 1.5, 2: 1.0})
    Traceback (most recent call last):
    ValueError: phases : la phase « phase 1 » a la diffusivité 1.5, hors de 0 à 1 (une fraction de la diffusivité libre)
    """

    _specimen: _quellane.Specimen
    _generated: dict | None = None

    def __init__(self, cells, *, phases: Mapping | None = None, pore: str | None = None,
                 threshold: int | None = None, direction: str = "x",
                 name: str = "tableau numpy"):
        levels, white = _levels(cells)
        self._specimen = _call(_quellane.Specimen.from_levels, levels, white,
                               _reading(name, phases, pore, threshold, direction), name)

    @classmethod
    def random(cls, *, seed: int, name: str | None = None, **settings) -> Specimen:
        """The specimen of the lattice that run(seed=seed, **settings) starts from (settings:
        rows, columns, porosity, layers)."""
        arguments = _arguments({**settings, "seed": seed}, research=False)
        specimen = cls.__new__(cls)
        specimen._specimen = _call(_quellane.Specimen.random, arguments,
                                   name or f"aléatoire, graine {seed}")
        return specimen

    @property
    def rows(self) -> int:
        return self._specimen.rows

    @property
    def layers(self) -> int:
        """1 for a plane specimen."""
        return self._specimen.layers

    @property
    def width(self) -> int:
        """Specimen columns; the lattice has 9 more (the reservoir and the exit)."""
        return self._specimen.width

    @property
    def columns(self) -> int:
        """The lattice's columns: width + 9."""
        return self._specimen.columns

    @property
    def name(self) -> str:
        return self._specimen.name

    @property
    def cells(self) -> np.ndarray:
        """A read-only bool copy of the cells, (rows, width) or (layers, rows, width) for a volume,
        top row first, True where pore: ``RunResult.lattice[..., 8:-1]`` and
        ``Field.phase[..., 8:-1]`` line up with it (a .vti file has the bottom row first)."""
        _numpy()
        return self._specimen.cells

    @property
    def labels(self) -> np.ndarray | None:
        """A read-only copy of the cells' labels, laid out as cells (uint8, or uint16 when a
        label is above 255); None for a specimen without phases."""
        _numpy()
        return self._specimen.labels

    @property
    def phases(self) -> list[Phase] | None:
        """Each phase, in the order given, with its fractions (its connected part through the
        moves of percolates); None for a specimen without phases."""
        phases = self._specimen.phases()
        return [Phase(*phase) for phase in phases] if phases else None

    @property
    def generated(self) -> dict | None:
        """For a specimen of generate(): what ``quellane-batch generate --json`` reports of its
        image (its "file" the specimen's name); None otherwise."""
        return self._generated

    @property
    def porosity(self) -> float:
        """Pore cells over all cells."""
        return self._specimen.porosities()[0]

    @property
    def connected_porosity(self) -> float:
        """Pore cells whose cluster joins reservoir and exit, over all cells."""
        return self._specimen.porosities()[1]

    @property
    def percolates(self) -> bool:
        """Whether some chain of pore cells joins reservoir and exit through the plane walk's
        eight moves, or a volume's six faces (as for reference())."""
        return self._specimen.porosities()[2]

    def reference(self, direction: str = "x", sides: str = "walls") -> Reference | Axes | None:
        """The mean-field reference along direction: "x" (the flow of the specimen, left to
        right), "y" (top to bottom of ``cells``), "z" (across the layers of a volume); None when
        the pore space does not percolate that way. "all": an Axes, every axis of the specimen.
        Off x the concentration is laid over the specimen's lattice (as Axes says). sides:
        "walls" as the walk has them, or "periodic", each face parallel to the flow joined to
        the opposite one (``--sides``)."""
        _numpy()
        if direction != "all":
            solved = self._specimen.reference(direction, sides)
            return None if solved is None else Reference(*solved)
        along = {axis: self.reference(axis, sides) for axis in self._specimen.axes()}
        coefficients = [None if r is None else r.coefficient for r in along.values()]
        return Axes(along["x"], along["y"], along.get("z"), _quellane.anisotropy(coefficients))

    def __repr__(self) -> str:
        layers = f" × {self.layers}" if self.layers > 1 else ""
        return f"Specimen({self.name!r}, {self.rows} × {self.width}{layers})"


def _reading(name: str, phases, pore: str | None, threshold, direction: str) -> list[str]:
    """The options of quellane-batch that read a specimen's levels."""
    arguments = [f"--specimen={name}", f"--direction={direction}"]
    if phases is not None:
        arguments.append(f"--phases={_phase_table(phases)}")
    if pore is not None:
        arguments.append(f"--pore={pore}")
    if threshold is not None:
        arguments.append(f"--threshold={_text(threshold)}")
    return arguments


# The phases a generated concrete takes without phases=: aggregate solid, ITZ and paste pore,
# the reading of two phases, with the three labels kept.
_CONCRETE_NAMES = ("granulat", "ITZ", "pâte")
_CONCRETE_DIFFUSIVITIES = (0.0, 1.0, 1.0)


def generate(kind: str, *, size: tuple[int, ...] | str | None = None, seed: int | None = None,
             porosity: float | None = None, radius: float | None = None,
             grains_are_pores: bool = False, correlation: float | None = None,
             dmin: float | None = None, dmax: float | None = None, fraction: float | None = None,
             itz: float | None = None, phases: Mapping | None = None, threads: int | None = None,
             name: str | None = None) -> Specimen:
    """The microstructure that ``quellane-batch generate KIND`` writes with the same options, as
    a Specimen, level for level: "boolean", overlapping discs or spheres of solid (porosity=,
    radius=, grains_are_pores=); "field", a correlated Gaussian field thresholded (porosity=,
    correlation=); "concrete", aggregates of a Fuller grading (dmin=, dmax=, fraction=) in an ITZ
    shell (itz=) in paste. size is (rows, columns) or (rows, columns, layers) for a volume, or
    "RxC[xL]"; porosity and fraction are percentages; lengths are in cells; an option left None
    takes quellane-batch's default, and seed=None the time, as there. threads runs the field's
    filter on so many threads (the levels are the same for any count).

    A boolean or field specimen is pore (label 255) and solid (0). A concrete's labels are 0
    (aggregate), 128 (ITZ) and 255 (paste), read with phases= when given (``{0: 0.0, 128:
    0.01, 255: 0.0025}``), otherwise as the phases granulat (0), ITZ (1) and pâte (1):

    >>> concrete = generate("concrete", size=(64, 64), seed=2, dmin=4, dmax=12, fraction=30)
    >>> [(p.level, p.name, round(p.fraction, 3)) for p in concrete.phases]
    [(0, 'granulat', 0.302), (128, 'ITZ', 0.18), (255, 'pâte', 0.518)]
    >>> generate("boolean", size=(64, 64), seed=2, radius=0.1)
    Traceback (most recent call last):
    ValueError: radius : 0.1 est hors limites (0.5 à 256)
    """
    _numpy()
    arguments = [kind if isinstance(kind, str) else _text(kind)]
    options = dict(size=size, seed=seed, porosity=porosity, radius=radius,
                   correlation=correlation, dmin=dmin, dmax=dmax, fraction=fraction, itz=itz,
                   threads=threads)
    for keyword, value in options.items():
        if value is None:
            continue
        if isinstance(value, bool):
            raise TypeError(f"{keyword} attend une valeur, pas {value!r}")
        text = "x".join(_text(v) for v in value) if isinstance(value, (tuple, list)) else _text(value)
        arguments.append(f"{_option(keyword)}={text}")
    if grains_are_pores is True:
        arguments.append("--grains-are-pores")
    elif grains_are_pores is not False:
        raise TypeError(f"grains_are_pores attend True ou False, pas {grains_are_pores!r}")
    if any("\0" in argument for argument in arguments):
        raise ValueError("generate : une option contient un caractère nul")
    levels, report = _call(_quellane.generate, arguments, name or "")
    generated = json.loads(report)
    if name is None:
        name = f"{generated['kind']}, graine {generated['seed']}"
        generated["file"] = name
    if phases is None and generated["kind"] == "concrete":
        phases = {level: phase for level, phase in zip(
            _quellane.concrete_levels, zip(_CONCRETE_NAMES, _CONCRETE_DIFFUSIVITIES))}
    specimen = Specimen.__new__(Specimen)
    specimen._specimen = _call(_quellane.Specimen.from_levels, levels, 255,
                               _reading(name, phases, None, None, "x"), name)
    specimen._generated = generated
    return specimen


@dataclass(frozen=True)
class RunResult:
    """A plain run, as ``quellane-batch --json`` reports it, with its series and lattice."""

    record: dict
    """The JSON object of quellane-batch --json, key for key."""
    series: np.ndarray
    """Cumulative exits, one sample every 30 ticks (int32, a view of the run's own array)."""
    lattice: np.ndarray
    """The final lattice's cell codes (int8, top row first): 0 empty, 3 an ion, -1 solid;
    (rows, columns), or (layers, rows, columns) for a volume (layers=)."""
    field: Field | None = None
    """With field=: the field file's arrays, in the order of lattice."""

    @property
    def coefficient(self) -> float | None:
        """The program's running estimate after the last tick, cells² per tick."""
        return self.record["coefficient"]

    @property
    def exits(self) -> int:
        """Ions removed at the exit over all ticks run."""
        return self.record["exits"]


# A lattice's axes: x along its columns, the flow's, y its rows, z its layers.
_AXES = ("x", "y", "z")


@dataclass(frozen=True)
class Estimate:
    """A value summarised over independent samples (a tracer walk's groups of walkers): their
    mean, its 95 % Student-t interval and their standard deviation; the interval and the
    deviation are None with a single sample."""

    mean: float
    ci_low: float | None
    ci_high: float | None
    sd: float | None
    n: int
    """The samples."""


def _estimate(summary: dict | None) -> Estimate | None:
    if summary is None:
        return None
    return Estimate(summary["mean"], summary["ciLow"], summary["ciHigh"], summary["sd"],
                    summary["n"])


@dataclass(frozen=True)
class TracerAxis:
    """What a point's tracer walk gives along one axis, over the groups of walkers of its
    percolating replicas, with the definitions of the reference so that the two compare
    directly; each estimate None when no group gives a value (a formation factor without
    growth)."""

    diffusivity: Estimate | None
    """D_axis of the pore space, cells² per tick: the growth of the mean squared displacement
    over the second half of the walk."""
    coefficient: Estimate | None
    """φ × D_axis, φ the realised porosity: the specimen's effective coefficient, the
    reference's counterpart."""
    relative_diffusivity: Estimate | None
    """D / D0 of the coefficient."""
    formation_factor: Estimate | None
    """D0 / D."""
    tortuosity_factor: Estimate | None
    """φ D0 / D = D0 / D_axis."""
    minus_reference: Estimate | None
    """(D − reference) / reference, the reference along the same axis (reference=, and with
    direction="all" every axis's); None without one."""
    relative_diffusivity_at: np.ndarray
    """D(t) / D0 = MSD(t) / (2 t D0) at Tracer.ticks (float64), the mean squared displacement
    over all the walkers of the percolating replicas."""


@dataclass(frozen=True)
class Tracer:
    """A point's tracer walk (``walk="tracer"``) along each axis of its lattice: x along the
    flow (the columns), y the rows, z the layers. On an open plane every walker diffuses freely:

    >>> [point] = research(walk="tracer", walkers=16000, seed=3, rows=40, columns=48,
    ...                    porosity=100)
    >>> tracer = point.tracer
    >>> tracer.z is None, tracer.ticks[:5]
    (True, array([1, 2, 3, 4, 5]))
    >>> round(tracer.x.relative_diffusivity.mean, 2), tracer.x.relative_diffusivity_at[:3].round(3)
    (1.01, array([1.   , 0.998, 1.001]))
    """

    ticks: np.ndarray
    """The ticks D(t) is sampled at (int64, logarithmically spaced), those of the point's shortest
    walk."""
    x: TracerAxis
    y: TracerAxis
    z: TracerAxis | None
    """None for a plane lattice."""


class Point(dict):
    """A point of a research run: the dict of quellane-batch's JSON line, key for key, with its
    tracer walk's results as arrays and dataclasses. ``Point(json.loads(line))`` reads a line
    that quellane-batch or merge wrote."""

    @property
    def phases(self) -> list[Phase] | None:
        """Each phase of the point's specimen with its fractions, as the run's lattice measures
        them (through its moves, between its sides); None for a specimen without phases."""
        phases = self.get("phases")
        if phases is None:
            return None
        return [Phase(p["level"], p["name"], float(p["diffusivity"]), float(p["fraction"]),
                      float(p["connectedFraction"])) for p in phases]

    @property
    def tracer(self) -> Tracer | None:
        """The tracer walk's estimates and D(t) along every axis; None unless walk="tracer", or
        when no replica of the point percolates. Needs numpy."""
        tracer = self.get("tracer")
        if tracer is None:
            return None
        np = _numpy()
        along = {}
        for axis in _AXES:
            members = tracer.get(axis)
            along[axis] = None if members is None else TracerAxis(
                _estimate(members["diffusivity"]), _estimate(members["coefficient"]),
                _estimate(members["relativeDiffusivity"]), _estimate(members["formationFactor"]),
                _estimate(members["tortuosityFactor"]), _estimate(members["minusReference"]),
                np.array(members["relativeDiffusivityAt"], dtype=np.float64))
        return Tracer(np.array(tracer["ticks"], dtype=np.int64), **along)


def _phases_by_level(point: dict) -> dict:
    """The point with its list of phases as a dict by label, which json_normalize flattens."""
    if point.get("phases") is None:
        return point
    phases = {str(p["level"]): {k: v for k, v in p.items() if k != "level"}
              for p in point["phases"]}
    return {**point, "phases": phases}


class Records(list):
    """The points of a research run, each a Point: a dict with the keys of quellane-batch's JSON
    line."""

    field: Field | None = None
    """With field=: the field file's arrays, in the order of RunResult.lattice."""

    def to_dataframe(self):
        """One row per point, nested keys joined by "." ("coefficient.mean",
        "tracer.x.coefficient.ciLow"); each phase of a specimen of phases under its label
        ("phases.128.fraction", "phases.128.name"); D(t) stays a list a cell ("tracer.ticks",
        "tracer.x.relativeDiffusivityAt"), tracer_dataframe() lays it out in rows. Needs
        pandas."""
        return _module("pandas", "python3-pandas").json_normalize(
            [_phases_by_level(point) for point in self])

    def tracer_dataframe(self):
        """D(t) / D0 of every point's tracer walk in long format, one row per point, axis and
        sample tick: columns point, value (the swept value, None without a sweep), axis ("x",
        "y", "z"), ticks and relative_diffusivity. A point without a tracer walk, or whose
        replicas do not percolate, has no row. Needs pandas."""
        pandas = _module("pandas", "python3-pandas")
        rows = []
        for point in self:
            tracer = Point(point).tracer
            if tracer is None:
                continue
            for axis in _AXES:
                along = getattr(tracer, axis)
                if along is not None:
                    rows.extend((point["point"], point["value"], axis, int(tick), float(relative))
                                for tick, relative in zip(tracer.ticks,
                                                          along.relative_diffusivity_at))
        return pandas.DataFrame(rows, columns=["point", "value", "axis", "ticks",
                                               "relative_diffusivity"])


@dataclass(frozen=True)
class Progress:
    """How far a run is: what a callable given as ``progress=`` receives, about ten times a
    second and once at the end. ``progress=True`` draws quellane-batch's bar on sys.stderr,
    ``False`` nothing; by default the bar is drawn when sys.stderr is a terminal or a Jupyter
    notebook's. An exception the callable raises stops the run and is raised from it."""

    ticks_done: int
    ticks_total: int
    """Every tick to run, as far as it is known: a replica that does not percolate takes its
    ticks out, one that auto extends adds some."""
    points_done: int | None = None
    """The points, and below the replicas of all points, of a research run; None for run()."""
    points: int | None = None
    replicas_done: int | None = None
    replicas: int | None = None
    solve_step: int | None = None
    """The step a reference's solve has reached, 0 while none has started (research runs)."""
    solve_residual: float | None = None
    """Its relative residual, which the solve brings down to 1e-12."""


class _Bar:
    """quellane-batch's progress bar, redrawn in place on sys.stderr."""

    def __init__(self):
        self._start = time.monotonic()
        self._last = None

    def __call__(self, progress: Progress):
        # A run without a walk has no ticks, and its bar fills with its replicas.
        if progress.ticks_total > 0 or progress.replicas:
            self._last = progress
            self._draw(progress)

    def end(self, completed: bool):
        """Ends the bar's line, drawn full first when the run completed."""
        if self._last is None:
            return
        if completed:
            self._draw(replace(self._last, ticks_done=self._last.ticks_total,
                               replicas_done=self._last.replicas))
        sys.stderr.write("\n")
        sys.stderr.flush()

    def _draw(self, progress: Progress):
        line = _quellane.progress_line(time.monotonic() - self._start,
                                       *astuple(progress))
        sys.stderr.write("\r" + line)
        sys.stderr.flush()


def _shows_progress() -> bool:
    """Whether sys.stderr shows a bar: a terminal, or a Jupyter notebook's output."""
    stream = sys.stderr
    if stream is None:
        return False
    if type(stream).__module__.startswith("ipykernel"):
        return True
    isatty = getattr(stream, "isatty", None)
    return bool(isatty and isatty())


def _call_reporting(progress, function, *arguments):
    """Calls a run of the extension with the report callable that progress= stands for."""
    if progress is None:
        progress = _shows_progress()
    if progress is False:
        return _call(function, *arguments, None)
    if progress is not True and not callable(progress):
        raise TypeError(f"progress attend True, False ou une fonction, pas {progress!r}")
    told = _Bar() if progress is True else progress
    try:
        answer = _call(function, *arguments, lambda *values: told(Progress(*values)))
    except BaseException:
        if isinstance(told, _Bar):
            told.end(completed=False)
        raise
    if isinstance(told, _Bar):
        told.end(completed=True)
    return answer


def _run_arguments(specimen: Specimen | None, options: dict, research: bool) -> list[str]:
    # The specimen stands where quellane-batch has its image, so that the same rules hold
    # (no rows= or columns= beside it, a sweep of ions only).
    if specimen is not None and not isinstance(specimen, Specimen):
        raise TypeError(f"specimen est un quellane.Specimen, pas {type(specimen).__name__}")
    given = [f"--specimen={specimen.name}"] if specimen else []
    return given + _arguments(options, research)


def run(specimen: Specimen | None = None, **options) -> RunResult:
    """A plain run, as quellane-batch without research options; writes csv=, bmp= and
    save_specimen= files as it does. progress= as Progress tells."""
    _numpy()
    progress = options.pop("progress", None)
    arguments = _run_arguments(specimen, options, research=False)
    record, series, lattice = _call_reporting(progress, _quellane.run, arguments,
                                              specimen._specimen if specimen else None)
    return RunResult(json.loads(record), series, lattice, _field(options))


def research(specimen: Specimen | None = None, **options) -> Records:
    """A research run, as quellane-batch with research options: one record per point.
    progress= as Progress tells."""
    if options.get("replicas") is None:
        options["replicas"] = 1
    progress = options.pop("progress", None)
    direction = options.pop("direction", None)
    if isinstance(options.get("phases"), Mapping):
        # A generated concrete's phases (generate="concrete"), given as a Specimen takes them.
        options["phases"] = _phase_table(options["phases"])
    arguments = _run_arguments(specimen, options, research=True)
    if direction is not None:
        # A Specimen has its flow along x; only every axis can be asked of it here.
        if direction != "all":
            raise ValueError(f"direction : {direction!r} ; research() prend direction=\"all\" "
                             "(la référence selon chaque axe), la direction d'une éprouvette se "
                             "choisit à sa création (Specimen(..., direction=...))")
        arguments.append("--direction=all")
    lines, warned = _call_reporting(progress, _quellane.research, arguments,
                                    specimen._specimen if specimen else None)
    for warning in warned:
        warnings.warn(_python_message(warning), RuntimeWarning, stacklevel=2)
    records = Records(Point(json.loads(line)) for line in lines)
    records.field = _field(options)
    return records


def _field(options: dict) -> Field | None:
    """The field file that a run was asked to write, read back."""
    path = options.get("field")
    return None if path is None else read_field(_text(path))


def _moves(moves) -> int:
    """A count of moves, or the moves of a record: a research point, RunResult.record, a
    RunResult, a Reference."""
    if isinstance(moves, RunResult):
        moves = moves.record
    if isinstance(moves, Reference):
        return moves.moves
    if isinstance(moves, Mapping):
        if "moves" not in moves:
            raise ValueError("moves : l'enregistrement n'a pas de clé « moves »")
        moves = moves["moves"]
    if isinstance(moves, bool) or not isinstance(moves, numbers.Integral):
        raise TypeError(f"moves attend un nombre de voisins ou un enregistrement, pas {moves!r}")
    return int(moves)


def _diffusivity(diffusivity: float | None) -> float | None:
    if diffusivity is None:
        return None
    if isinstance(diffusivity, bool) or not isinstance(diffusivity, numbers.Real):
        raise TypeError(f"diffusivity attend un nombre ou None, pas {diffusivity!r}")
    if not math.isfinite(diffusivity):
        raise ValueError(f"diffusivity : {diffusivity} n'est pas un nombre fini")
    return float(diffusivity)


def _porosity(porosity: float) -> float:
    if isinstance(porosity, bool) or not isinstance(porosity, numbers.Real):
        raise TypeError(f"porosity attend un nombre, pas {porosity!r}")
    if not 0 <= porosity <= 1:
        raise ValueError(f"porosity : {porosity} est hors limites (0 à 1, la fraction des "
                         "cellules qui sont des pores, comme realisedPorosity)")
    return float(porosity)


def relative_diffusivity(diffusivity: float | None, moves=8) -> float | None:
    """D / D0, D0 the free diffusivity of the walk's moves: 8 (the plane walk's) unless told,
    a count or the record the diffusivity comes from (its "moves").

    >>> relative_diffusivity(0.1875)
    0.5
    >>> relative_diffusivity(1 / 12, {"moves": 6})
    0.5
    """
    return _quellane.relative_diffusivity(_diffusivity(diffusivity), _moves(moves))


def formation_factor(diffusivity: float | None, moves=8) -> float | None:
    """D0 / D; None unless D > 0. moves as for relative_diffusivity().

    >>> formation_factor(0.1875)
    2.0
    """
    return _quellane.formation_factor(_diffusivity(diffusivity), _moves(moves))


def tortuosity_factor(diffusivity: float | None, porosity: float, moves=8) -> float | None:
    """ε D0 / D, ε the porosity (a fraction, 0 to 1); None unless D > 0. moves as for
    relative_diffusivity().

    >>> tortuosity_factor(0.1875, 0.5)
    1.0
    """
    return _quellane.tortuosity_factor(_diffusivity(diffusivity), _porosity(porosity),
                                       _moves(moves))
