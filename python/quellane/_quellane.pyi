"""The C++ side of the quellane package; use the package itself."""

from typing import Callable

import numpy as np

__version__: str

class Specimen:
    @staticmethod
    def from_levels(levels: np.ndarray, white: int, arguments: list[str], name: str, /) -> Specimen:
        """Splits grey levels ((rows, width), or (layers, rows, width) for a volume, top row
        first) as quellane-batch splits an image or a TIFF stack; arguments give --pore,
        --threshold, --phases and --direction."""
    @staticmethod
    def random(arguments: list[str], name: str, /) -> Specimen:
        """The specimen columns of the lattice that the settings and --seed seed."""
    @property
    def rows(self) -> int: ...
    @property
    def width(self) -> int: ...
    @property
    def columns(self) -> int:
        """The lattice's columns: width and the reservoir and exit columns."""
    @property
    def layers(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def cells(self) -> np.ndarray:
        """Read-only bool view, (rows, width) or (layers, rows, width), top row first."""
    @property
    def labels(self) -> np.ndarray | None:
        """Each cell's phase's level, laid out as cells (uint8, or uint16 past 255); None without
        phases."""
    def porosities(self) -> tuple[float, float, bool]:
        """Realised porosity, connected porosity, percolation."""
    def phases(self) -> list[tuple[int, str, float, float, float]]:
        """(level, name, diffusivity, fraction, connected fraction) of each phase; empty
        without phases."""
    def axes(self) -> list[str]:
        """The axes it is crossed along: "x", "y", and "z" for a volume."""
    def reference(self, direction: str = "x", sides: str = "walls") -> tuple[float, np.ndarray, int] | None:
        """The mean-field coefficient along direction between walls or periodic sides, its
        concentration field laid over the lattice along x and the moves it went through; None
        without percolation."""

concrete_levels: tuple[int, int, int]
"""The labels of a generated concrete: aggregate, ITZ, paste."""

def generate(arguments: list[str], name: str) -> tuple[np.ndarray, str]:
    """The levels (uint8, (rows, width) or (layers, rows, width), top row first) of the image
    that quellane-batch generate writes for arguments (the kind, then options but --out), and
    the JSON line of generate --json, its "file" name."""

def option_use(option: str, /) -> tuple[bool, bool, bool] | None:
    """(takes a value, plain runs take it, only research runs take it) for an option of a run."""

def option_names() -> list[str]:
    """Every option of a run, "--rows" ..."""

def run(arguments: list[str], specimen: Specimen | None = None,
        report: Callable[..., object] | None = None) -> tuple[str, np.ndarray, np.ndarray]:
    """A plain run: its JSON object, its series (int32) and its final lattice (int8); report is
    given (ticks done, ticks total, None, None, None, None, None, None) about ten times a
    second."""

def research(arguments: list[str], specimen: Specimen | None = None,
             report: Callable[..., object] | None = None) -> tuple[list[str], list[str]]:
    """A research run: the JSON line of each point, and the warnings of quellane-batch; report is
    given (ticks done, ticks total, points done, points, replicas done, replicas, the solve's step
    and residual) about ten times a second."""

def progress_line(elapsed: float, ticks_done: int, ticks_total: int, points_done: int | None = None,
                  points: int | None = None, replicas_done: int | None = None,
                  replicas: int | None = None, solve_step: int | None = None,
                  solve_residual: float | None = None) -> str:
    """quellane-batch's progress bar, without its carriage return."""

def relative_diffusivity(diffusivity: float | None, moves: int = 8) -> float | None: ...
def formation_factor(diffusivity: float | None, moves: int = 8) -> float | None: ...
def tortuosity_factor(diffusivity: float | None, porosity: float, moves: int = 8) -> float | None: ...
def anisotropy(coefficients: list[float | None]) -> float | None: ...
