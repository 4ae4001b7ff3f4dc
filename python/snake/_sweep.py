"""sweep: a grid of spacings and pressures tried at once on the fast path, ranked.

The image is prepared once (snake.Image); every setting is one segmentation on it
with the banded solver, each in a thread of its own: the library segments on one
prepared image in parallel, and ctypes lets go of the interpreter's lock for the
length of a call. The ranking's edge strength comes from the library's report.
"""

import os
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

from . import _arguments, _defaults
from ._segment import Segmentation

SOLVER = "banded"
# The grid's spacings and pressures are the classic model's settings.
MODE = "classic"
# Settled before the step limit before a collapse or a runaway.
_STOP_RANKS = {"settled": 0, "step limit": 1}
_FAILED_RANK = 2


@dataclass(frozen=True)
class Trial:
    """One setting of a sweep: its segmentation, the call's time and how strongly
    the final contour lies on the image's edges."""

    segmentation: Segmentation
    seconds: float

    spacing = property(lambda self: self.segmentation.spacing)
    pressure = property(lambda self: self.segmentation.pressure)
    stop = property(lambda self: self.segmentation.stop)
    steps = property(lambda self: self.segmentation.steps)
    points = property(lambda self: self.segmentation.points)
    region = property(lambda self: self.segmentation.region)
    # the mean edge-map magnitude under the contour's points
    edge_strength = property(lambda self: self.segmentation.edge_strength)

    @property
    def rank_key(self):
        """Smaller is better: the stop's rank, then the stronger edge."""
        return _STOP_RANKS.get(self.stop, _FAILED_RANK), -self.edge_strength


def run_trial(image, call, on_step=None):
    """The Trial of one checked setting (pairs, spacing, pressure) of checked_grid on a
    prepared image; on_step as for segment_detailed."""
    pairs, spacing, pressure = call
    started = time.perf_counter()
    outcome = image.segment(pairs, spacing, pressure, solver=SOLVER, mode=MODE, on_step=on_step)
    return Trial(outcome, time.perf_counter() - started)


def sweep(image, seeds, spacings=_defaults.SWEEP_SPACINGS, pressures=_defaults.SWEEP_PRESSURES,
          *, threads=None):
    """Segments with every spacing and pressure of the grid at once; returns the
    Trials ranked best first: a contour that settled before one that hit the step
    limit before one that collapsed or grew too large, and within each the one that
    lies on stronger edges first (the grid's order breaks ties).

    image, seeds  as for segment_detailed (image may also be a snake.Image, which is
                  then not prepared again).
    spacings, pressures  the grid, default 2, 3, 5 and -0.3, -0.2, -0.1, 0, 0.1.
    threads  calls at once (default: one per setting, at most one per core).

    Every setting is checked before any runs: one the library would refuse raises
    ValueError naming it.
    """
    from ._image import Image

    if isinstance(image, Image):
        return sweep_prepared(image, seeds, spacings, pressures, threads)
    with Image(image) as prepared:
        return sweep_prepared(prepared, seeds, spacings, pressures, threads)


def checked_grid(shape, seeds, spacings, pressures):
    """The calls of a grid on an image of `shape`, each (pairs, spacing, pressure)
    checked; ValueError naming the first setting the library would refuse."""
    grid = [(spacing, pressure) for spacing in spacings for pressure in pressures]
    if not grid:
        raise ValueError("give at least one spacing and one pressure")
    calls = []
    for spacing, pressure in grid:
        try:
            pairs, spacing, pressure, _ = _arguments.checked(seeds, spacing, pressure, SOLVER,
                                                             shape)
        except ValueError as error:
            raise ValueError(f"spacing {spacing}, pressure {pressure}: {error}") from None
        calls.append((pairs, spacing, pressure))
    return calls


def ranked(trials):
    """The Trials best first (see sweep)."""
    return sorted(trials, key=lambda trial: trial.rank_key)


def sweep_prepared(image, seeds, spacings, pressures, threads):
    """sweep on a prepared image."""
    calls = checked_grid(image.shape, seeds, spacings, pressures)
    threads = threads or min(len(calls), len(os.sched_getaffinity(0)))
    with ThreadPoolExecutor(max_workers=threads) as pool:
        trials = list(pool.map(lambda call: run_trial(image, call), calls))
    return ranked(trials)
