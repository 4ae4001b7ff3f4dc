"""sweep: a grid of spacings and pressures tried at once on the fast path, ranked.

Every setting is one call of the banded solver without the pause, each in a thread
of its own: the library runs calls in parallel, and ctypes lets go of the
interpreter's lock for the length of a call. The edge map for the ranking is made
meanwhile (see _edge_map.py).
"""

import os
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

import numpy as np

from . import _arguments, _defaults, _edge_map
from ._segment import Segmentation, call_library

SOLVER = "banded"
# Settled before the step limit before a collapse or a runaway.
_STOP_RANKS = {"settled": 0, "step limit": 1}
_FAILED_RANK = 2


@dataclass(frozen=True)
class Trial:
    """One setting of a sweep: its segmentation, the call's time and how strongly
    the final contour lies on the image's edges."""

    segmentation: Segmentation
    seconds: float
    edge_strength: float  # the mean edge-map magnitude under the contour's points

    spacing = property(lambda self: self.segmentation.spacing)
    pressure = property(lambda self: self.segmentation.pressure)
    stop = property(lambda self: self.segmentation.stop)
    steps = property(lambda self: self.segmentation.steps)
    points = property(lambda self: self.segmentation.points)
    region = property(lambda self: self.segmentation.region)

    @property
    def rank_key(self):
        """Smaller is better: the stop's rank, then the stronger edge."""
        return _STOP_RANKS.get(self.stop, _FAILED_RANK), -self.edge_strength


def _timed_call(values, pairs, spacing, pressure):
    started = time.perf_counter()
    outcome = call_library(values, pairs, spacing, pressure, SOLVER, None)
    return outcome, time.perf_counter() - started


def sweep(image, seeds, spacings=_defaults.SWEEP_SPACINGS, pressures=_defaults.SWEEP_PRESSURES,
          *, threads=None):
    """Segments with every spacing and pressure of the grid at once; returns the
    Trials ranked best first: a contour that settled before one that hit the step
    limit before one that collapsed or grew too large, and within each the one that
    lies on stronger edges first (the grid's order breaks ties).

    image, seeds  as for segment_detailed.
    spacings, pressures  the grid, default 2, 3, 5 and -0.3, -0.2, -0.1, 0, 0.1.
    threads  calls at once (default: one per setting, at most one per core).

    Every setting is checked before any runs: one the library would refuse raises
    ValueError naming it.
    """
    values = _arguments.column_major_image(image)
    grid = [(spacing, pressure) for spacing in spacings for pressure in pressures]
    if not grid:
        raise ValueError("give at least one spacing and one pressure")
    calls = []
    for spacing, pressure in grid:
        try:
            pairs, spacing, pressure, _ = _arguments.checked(seeds, spacing, pressure, SOLVER)
        except ValueError as error:
            raise ValueError(f"spacing {spacing}, pressure {pressure}: {error}") from None
        calls.append((pairs, spacing, pressure))
    threads = threads or min(len(calls), len(os.sched_getaffinity(0)))
    with ThreadPoolExecutor(max_workers=threads + 1) as pool:
        edges = pool.submit(_edge_map.edge_map, values.astype(np.uint8))
        outcomes = [pool.submit(_timed_call, values, *call) for call in calls]
        edges = edges.result()
        trials = [Trial(outcome, seconds, _edge_map.edge_strength(edges, outcome.points))
                  for outcome, seconds in (future.result() for future in outcomes)]
    return sorted(trials, key=lambda trial: trial.rank_key)
