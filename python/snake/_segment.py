"""segment and segment_detailed: one call of mainSnake on NumPy arrays."""

import ctypes
from dataclasses import dataclass
from functools import cached_property
from typing import Optional

import numpy as np

from . import _arguments, _library, _stdout
from ._region import fill_region

_INT32_P = ctypes.POINTER(ctypes.c_int32)


@dataclass(frozen=True)
class Segmentation:
    """The outcome of one call: the contour pixels and the evolution's diagnostic."""

    contour: np.ndarray  # bool, rows x columns, True on the final contour
    diagnostic: Optional[str]  # "exceeded 5*initialSnakePoints",
    #                            "the contour collapsed to itself" or None

    @cached_property
    def region(self):
        """The pixels on and inside the contour (see fill_region), made on first use."""
        return fill_region(self.contour)


def _prepare(image, seeds, spacing, pressure):
    values = _arguments.column_major_image(image)
    pairs = _arguments.seed_pairs(seeds)
    spacing = _arguments.check_spacing(spacing)
    pressure = _arguments.check_pressure(pressure)
    _arguments.check_polygon_length(pairs, spacing)
    return values, pairs, spacing, pressure


def _run(values, pairs, spacing, pressure):
    """Calls mainSnake and returns the contour as a bool rows x columns array."""
    rows, cols = values.shape
    # Pixel (x, y) owns result[(x * rows + y) * 3 + 0 .. 2]: a C-ordered
    # (cols, rows, 3) array, whose third plane transposed is the image.
    result = np.zeros((cols, rows, 3), dtype=np.int32)
    _library.main_snake()(values.ctypes.data_as(_INT32_P), rows, cols,
                          pairs.ctypes.data_as(_INT32_P), len(pairs),
                          result.ctypes.data_as(_INT32_P), spacing, pressure)
    return np.ascontiguousarray(result[:, :, 2].T != 0)


def segment(image, seeds, spacing=5, pressure=0.0):
    """Outlines the object enclosed by a seed polygon.

    image     2-D array, rows are y and columns x, integer or float values in
              0 .. 255 (floats are rounded to the nearest integer, halves to even).
              Colour images are refused: convert them to grey first.
    seeds     N >= 2 (x, y) pairs of whole numbers, x the column and y the row, as
              a sequence or an N x 2 array: the closed polygon around the object, in
              the order it was drawn (three or more points in practice).
    spacing   distance in pixels between contour points, an integer >= 1.
    pressure  finite balloon pressure: positive pushes the contour outward,
              negative pulls it inward.

    Returns a bool array of the image's shape, True on the final contour. The
    library's lines ("a1" and perhaps a diagnostic) go to the process's standard
    output as they would from C; use segment_detailed to read the diagnostic.
    Raises TypeError or ValueError for arguments outside the library's limits.
    """
    arguments = _prepare(image, seeds, spacing, pressure)
    with _stdout.gate.shared():
        _stdout.flush_host_output()
        return _run(*arguments)


def segment_detailed(image, seeds, spacing=5, pressure=0.0):
    """Like segment, but returns a Segmentation with the contour and the
    evolution's diagnostic line, which is not written to standard output.

    The library's lines are read by pointing fd 1 at a temporary file for the
    length of the call, so within a process these calls run one at a time and no
    other call of the library runs meanwhile; anything else that the host writes
    to fd 1 during the call is passed on after it.
    """
    arguments = _prepare(image, seeds, spacing, pressure)
    _library.main_snake()  # load before the capture, so a load error is not captured
    contour, diagnostic = _stdout.call_capturing_stdout(lambda: _run(*arguments))
    return Segmentation(contour=contour, diagnostic=diagnostic)
