"""segment and segment_detailed: one call of mainSnakeWithOptions on NumPy arrays, and
what a segmentation on a prepared image (snake.Image) shares with it.

The library is called quiet and everything comes from its report, so calls from
several threads run in parallel. The package's own step callback runs after every
snake step: it hands the contour to on_step and lets Ctrl-C cancel the call.
"""

import contextlib
import ctypes
import signal
import sys
import threading
import time
import warnings
from dataclasses import dataclass
from functools import cached_property

import numpy as np

from . import _arguments, _defaults, _header, _library, _report
from ._region import fill_region

_INT32_P = ctypes.POINTER(ctypes.c_int32)
_FLOAT_P = ctypes.POINTER(ctypes.c_float)


class ContourWarning(UserWarning):
    """The contour is likely no outline (see Segmentation.warnings)."""


@dataclass(frozen=True)
class Segmentation:
    """The outcome of one call: the final contour as pixels and as a polygon, and
    why and after how many steps the evolution ended."""

    contour: np.ndarray  # bool, rows x columns, True on the final contour
    points: np.ndarray  # float32 N x 2, (x, y) in contour order
    stop: str  # "settled", "step limit", "exceeded", "collapsed" or "cancelled"
    steps: int
    spacing: int
    pressure: float
    solver: str
    edge_strength: float = 0.0  # the mean edge-map magnitude under the points
    warning_bits: int = 0  # the report's SNAKE_WARNING_* bits
    mode: str = _defaults.MODE
    # how unlike the grey levels just inside and just outside the contour are (0 .. 1)
    separation: float = 0.0

    @property
    def diagnostic(self):
        """The line mainSnake would have written for this stop, or None."""
        return _report.stop_line(self.stop)

    @property
    def warnings(self):
        """What makes this contour likely no outline, and what to try, a line each: a
        collapse or a runaway, a contour on the image border or around nearly the whole
        image, seeds mostly outside it. Empty for an outline."""
        return _report.warnings(self.stop, self.warning_bits)

    @property
    def warning(self):
        """The warnings as one line, or None when there are none."""
        return "; ".join(self.warnings) or None

    @cached_property
    def region(self):
        """The pixels on and inside the contour (see fill_region), made on first use."""
        return fill_region(self.contour)

    def geojson(self):
        """A GeoJSON Feature: the closed Polygon of the points in pixel coordinates
        (x right, y down, the first point repeated at the end) and, as properties,
        the stop, steps, spacing, pressure, solver and mode."""
        return _report.geojson_feature(self.points, {
            "stop": self.stop, "steps": self.steps, "spacing": self.spacing,
            "pressure": self.pressure, "solver": self.solver, "mode": self.mode})


class _Interrupt:
    """Ctrl-C during a call from the main thread: Python's handler would raise
    KeyboardInterrupt wherever the callback happens to be, even before it can catch
    it, and ctypes would swallow it. So for the length of the call the signal only
    sets a flag, which the callback turns into a cancel, and the interrupt is raised
    once the library has returned. Signals reach the main thread alone, so other
    threads are left as they are."""

    def __init__(self):
        self.pending = False
        self._previous = None

    def __enter__(self):
        if (threading.current_thread() is threading.main_thread()
                and signal.getsignal(signal.SIGINT) is signal.default_int_handler):
            self._previous = signal.signal(signal.SIGINT, self._note)
        return self

    @property
    def watching(self):
        return self._previous is not None

    def _note(self, signum, frame):
        self.pending = True

    def __exit__(self, *exception):
        if self._previous is not None:
            signal.signal(signal.SIGINT, self._previous)
        if self.pending and exception[0] is None:
            raise KeyboardInterrupt


class _StepCallback:
    """The callback the library calls after every step: nothing may escape it."""

    def __init__(self, on_step, interrupt):
        self.error = None
        self._on_step, self._interrupt = on_step, interrupt
        self.function = _header.STEP_CALLBACK(self._call)

    def _call(self, user_data, step, points, count):
        try:
            if self._interrupt.pending:
                return 1
            if self._on_step is None:
                return 0
            contour = np.ctypeslib.as_array(points, (count, 2)).copy()
            return 1 if self._on_step(step, contour) else 0
        except BaseException as error:  # re-raised by the caller, with its traceback
            self.error = error
            return 1


def _report_with_room():
    """A report with room for the largest contour it can hold; pages never written
    cost nothing."""
    points = np.empty((_header.MAX_REPORT_POINTS, 2), dtype=np.float32)
    report = _header.Report(structSize=ctypes.sizeof(_header.Report),
                            pointCapacity=len(points), points=points.ctypes.data_as(_FLOAT_P))
    return report, points


def run_call(call, pairs, spacing, pressure, solver, shape, on_step, mode=_defaults.MODE):
    """Runs call(options, report) with the package's options and step callback; returns
    the report and its points, raising what the callback raised, a refusal or a
    failure."""
    report, points = _report_with_room()
    with _Interrupt() as interrupt:
        # Without a reason to, the library is not called back: a callback needs the
        # interpreter's lock at every step, which busy threads make it wait for.
        callback = _StepCallback(on_step, interrupt) if (
            on_step is not None or interrupt.watching) else None
        options = _arguments.options(solver, callback.function if callback else None, mode)
        call(ctypes.byref(options), ctypes.byref(report))
    if callback is not None and callback.error is not None:
        raise callback.error
    _report.raise_for_failure(report, pairs, spacing, pressure, solver, shape)
    return report, points[:report.pointCount].copy()


def segmentation(report, points, contour, spacing, pressure, solver, mode=_defaults.MODE):
    """The Segmentation of a call's report, its points and its contour mask."""
    return Segmentation(contour=contour, points=points, stop=_report.stop_name(report.stop),
                        steps=report.steps, spacing=spacing, pressure=pressure, solver=solver,
                        edge_strength=report.edgeStrength, warning_bits=report.warnings,
                        mode=mode, separation=report.separation)


def call_library(values, pairs, spacing, pressure, solver, on_step, mode):
    rows, cols = values.shape
    # Pixel (x, y) owns result[(x * rows + y) * 3 + 0 .. 2]: a C-ordered (cols, rows, 3)
    # array, whose third plane transposed is the image. The library zeroes it.
    result = np.empty((cols, rows, 3), dtype=np.int32)
    report, points = run_call(
        lambda options, report: _library.functions().mainSnakeWithOptions(
            values.ctypes.data_as(_INT32_P), rows, cols, pairs.ctypes.data_as(_INT32_P),
            len(pairs), result.ctypes.data_as(_INT32_P), spacing, pressure, options, report),
        pairs, spacing, pressure, solver, values.shape, on_step, mode)
    return segmentation(report, points, np.ascontiguousarray(result[:, :, 2].T != 0), spacing,
                        pressure, solver, mode)


class StepCount:
    """The step count on standard error, written over itself, once a call has taken
    longer than a second; cleared when the call ends. A step callback's wrapper: on_step
    is still called."""

    DELAY = 1.0

    def __init__(self, on_step=None, stream=None):
        self._on_step, self._stream = on_step, stream or sys.stderr
        self._started, self._shown = time.monotonic(), False

    def __call__(self, step, points):
        if time.monotonic() - self._started >= self.DELAY:
            self._stream.write(f"\rsnake: step {step}")
            self._stream.flush()
            self._shown = True
        return self._on_step(step, points) if self._on_step else False

    def close(self):
        if self._shown:
            self._stream.write("\r" + " " * 40 + "\r")
            self._stream.flush()


@contextlib.contextmanager
def progress_shown(on_step, progress):
    """The step callback of a call: on_step, or with progress a StepCount around it,
    cleared when the call ends."""
    if not progress:
        yield on_step
        return
    count = StepCount(on_step)
    try:
        yield count
    finally:
        count.close()


def segment_detailed(image, seeds, spacing=_defaults.SPACING, pressure=_defaults.PRESSURE, *,
                     solver=_defaults.SOLVER, mode=_defaults.MODE, on_step=None,
                     progress=False):
    """Outlines the object enclosed by a seed polygon; returns a Segmentation.

    image     2-D array, rows are y and columns x, integer or float values in
              0 .. 255 (floats are rounded to the nearest integer, halves to even;
              a float image all within 0 .. 1 is refused). Colour images are
              refused: convert them to grey first.
    seeds     at least three (x, y) pairs of whole numbers, x the column and y the
              row, as a sequence or an N x 2 array: the closed polygon around the
              object, in the order it was drawn. Seeds may lie outside the image.
    spacing   distance in pixels between contour points, an integer >= 1.
    pressure  balloon pressure of the classic mode: positive pushes the contour
              outward, negative pulls it inward. The region mode checks it but does
              not use it.
    solver    "banded" (linear time) or "svd" (mainSnake's dense inverse: exactly
              its buffer, without its pause, in the classic mode).
    mode      "region" (the default): the region force in place of the pressure,
              which pulls the contour through texture and weak edges towards what
              looks like the middle of the seed polygon and away from what looks
              like the band outside it; the seeds must enclose the object.
              "classic": mainSnake's model, the balloon pressure and the edge force.
    on_step   None, or on_step(step, points) called after every snake step with its
              number (from 1) and its contour as float32 N x 2 (x, y); returning
              True cancels the call there (stop "cancelled"). An exception raised in
              it cancels the call and is raised from here.
    progress  True: the step count on standard error once the call has taken longer
              than a second (cleared at the end).

    Ctrl-C cancels a call within one step and raises KeyboardInterrupt. Raises
    TypeError or ValueError, naming the limit, for arguments the library refuses,
    and MemoryError when it could not finish.
    """
    values = _arguments.column_major_image(image)
    pairs, spacing, pressure, solver = _arguments.checked(seeds, spacing, pressure, solver,
                                                          values.shape)
    mode = _arguments.check_mode(mode)
    with progress_shown(on_step, progress) as callback:
        return call_library(values, pairs, spacing, pressure, solver, callback, mode)


def segment(image, seeds, spacing=_defaults.SPACING, pressure=_defaults.PRESSURE, *,
            solver=_defaults.SOLVER, mode=_defaults.MODE):
    """segment_detailed(...).contour: a bool array of the image's shape, True on the
    final contour. See segment_detailed for the arguments. A contour that is likely no
    outline (Segmentation.warnings) warns (ContourWarning) for each reason, since the
    contour alone would not tell."""
    outcome = segment_detailed(image, seeds, spacing, pressure, solver=solver, mode=mode)
    for advice in outcome.warnings:
        warnings.warn(advice, ContourWarning, stacklevel=2)
    return outcome.contour
