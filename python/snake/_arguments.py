"""Checking a caller's arguments and turning them into what the library reads.

Everything here raises before the C call, with a message of one line. The limits
that the library itself enforces are decided here as it decides them (refusal()),
and a call that the library refuses all the same raises the same message
(refusal_message()): a refused call is an error, never an empty contour.
"""

import math
import numbers

import numpy as np

from . import _defaults
from ._library import (FLT_MAX, INT32_MAX, INT32_MIN, MAX_BANDED_CONTOUR_POINTS,
                       MAX_CONTOUR_POINTS, MAX_PIXELS, MAX_SEED_PERIMETER,
                       REFUSAL_CONTOUR_POINTS, REFUSAL_CONTOUR_TOO_SHORT,
                       REFUSAL_EQUAL_FIRST_SEEDS, REFUSAL_NONE, REFUSAL_PRESSURE,
                       REFUSAL_SEED_COUNT, REFUSAL_SEED_PERIMETER, REFUSAL_SPACING,
                       SOLVER_BANDED, SOLVER_SVD)
from ._start_contour import start_point_count

SOLVER_CODES = {"banded": SOLVER_BANDED, "svd": SOLVER_SVD}
POINT_LIMITS = {"banded": MAX_BANDED_CONTOUR_POINTS, "svd": MAX_CONTOUR_POINTS}
SKIMAGE_HINT = ("a float image whose values all lie in 0 .. 1 (scikit-image's convention) "
                "would be read as black: pass image * 255, or skimage.util.img_as_ubyte(image)")


def _is_real_number(value):
    return isinstance(value, numbers.Real) and not isinstance(value, (bool, np.bool_))


def column_major_image(image):
    """A 2-D grey image (rows are y, columns x) as the column-major int32 values.

    Integer images must hold 0 .. 255; float images must be finite and within
    0 .. 255, not all within 0 .. 1, and are rounded to the nearest integer, halves
    to even.
    """
    if not isinstance(image, np.ndarray):
        raise TypeError(f"image must be a NumPy array, not {type(image).__name__}")
    if image.ndim == 3:
        raise ValueError(f"image has shape {image.shape}: give a single-channel grey "
                         "image (rows x columns); convert colour images to grey first")
    if image.ndim != 2:
        raise ValueError(f"image must be 2-D (rows x columns), not {image.ndim}-D")
    if image.size == 0:
        raise ValueError(f"image is empty (shape {image.shape})")
    if image.size > MAX_PIXELS:
        raise ValueError(f"image has {image.size} pixels, more than the library's "
                         f"limit of {MAX_PIXELS}")
    kind = image.dtype.kind
    if kind not in "iuf":
        raise TypeError(f"image must hold integers or floats, not {image.dtype}")
    if kind == "f" and not np.isfinite(image).all():
        raise ValueError("image holds values that are not finite (nan or inf)")
    if image.dtype != np.uint8:
        low, high = image.min(), image.max()
        if low < 0 or high > 255:
            raise ValueError(f"image values must lie in 0 .. 255, found {low} .. {high}")
        if kind == "f" and high <= 1:
            raise ValueError(SKIMAGE_HINT)
    values = np.rint(image) if kind == "f" else image
    return np.asfortranarray(values, dtype=np.int32)


def seed_pairs(seeds):
    """Seeds (x, y) as an N x 2 C-ordered int32 array of at least the fewest seeds.

    Float values are accepted when they are whole numbers.
    """
    try:
        pairs = np.asarray(seeds)
    except ValueError:
        raise ValueError("seeds must be a sequence of (x, y) pairs of equal length") from None
    if pairs.size == 0:
        pairs = pairs.reshape(0, 2)
    if pairs.dtype.kind not in "iuf" or pairs.dtype == np.bool_:
        raise TypeError(f"seeds must be integers, not {pairs.dtype}")
    if pairs.ndim != 2 or pairs.shape[1] != 2:
        raise ValueError(f"seeds must be N x 2 (x, y) pairs, not shape {pairs.shape}")
    if len(pairs) < _defaults.FEWEST_SEEDS:
        raise ValueError(f"give at least {_defaults.FEWEST_SEEDS} seeds around the object, "
                         f"not {len(pairs)}")
    if pairs.dtype.kind == "f" and not (np.isfinite(pairs).all() and
                                        (pairs == np.trunc(pairs)).all()):
        raise TypeError("seeds must be whole numbers of pixels")
    if pairs.min() < INT32_MIN or pairs.max() > INT32_MAX:
        raise ValueError("seed coordinates must fit in 32-bit integers")
    return np.ascontiguousarray(pairs, dtype=np.int32)


def check_spacing(spacing):
    if isinstance(spacing, (bool, np.bool_)) or not isinstance(spacing, numbers.Integral):
        raise TypeError(f"spacing must be a whole number of pixels, not {spacing!r}")
    if spacing > INT32_MAX:
        raise ValueError(f"spacing must fit in a 32-bit integer, not {spacing}")
    return int(spacing)


def check_pressure(pressure):
    if not _is_real_number(pressure):
        raise TypeError(f"pressure must be a real number, not {pressure!r}")
    return float(pressure)


def check_solver(solver):
    if solver not in SOLVER_CODES:
        raise ValueError(f"solver must be one of {', '.join(map(repr, SOLVER_CODES))}, "
                         f"not {solver!r}")
    return solver


def seed_perimeter(pairs):
    """Length of the closed seed polygon, summed in order as the library does."""
    sides = np.roll(pairs, -1, axis=0).astype(np.float64) - pairs
    lengths = np.sqrt(sides[:, 0] * sides[:, 0] + sides[:, 1] * sides[:, 1])
    return float(np.cumsum(lengths)[-1])


def refusal(pairs, spacing, pressure, solver):
    """The library's refusal code for these checked arguments, in its order of checks
    (REFUSAL_NONE when it takes them)."""
    if len(pairs) < 2:
        return REFUSAL_SEED_COUNT
    if (pairs[0] == pairs[1]).all():
        return REFUSAL_EQUAL_FIRST_SEEDS
    if spacing < 1:
        return REFUSAL_SPACING
    if not (math.isfinite(pressure) and abs(pressure) <= FLT_MAX):
        return REFUSAL_PRESSURE
    if not seed_perimeter(pairs) <= MAX_SEED_PERIMETER:
        return REFUSAL_SEED_PERIMETER
    points = start_point_count(pairs, spacing)
    if points < 1:
        return REFUSAL_CONTOUR_TOO_SHORT
    if points > POINT_LIMITS[solver]:
        return REFUSAL_CONTOUR_POINTS
    return REFUSAL_NONE


def _fewest_spacing(pairs, spacing, limit):
    """The smallest spacing above `spacing` whose start contour fits the limit."""
    wider = max(spacing + 1, math.ceil(start_point_count(pairs, spacing) * spacing / limit))
    while start_point_count(pairs, wider) > limit:
        wider += 1
    return wider


def refusal_message(code, pairs, spacing, pressure, solver):
    """One line that names the limit the library refused."""
    if code == REFUSAL_SEED_COUNT:
        return f"give at least {_defaults.FEWEST_SEEDS} seeds around the object, not {len(pairs)}"
    if code == REFUSAL_EQUAL_FIRST_SEEDS:
        return f"the first two seeds must differ, both are {tuple(int(v) for v in pairs[0])}"
    if code == REFUSAL_SPACING:
        return f"spacing must be at least 1, not {spacing}"
    if code == REFUSAL_PRESSURE:
        return f"pressure must be finite and at most {FLT_MAX:.7g} in size, not {pressure}"
    perimeter = seed_perimeter(pairs)
    if code == REFUSAL_SEED_PERIMETER:
        return (f"the seed polygon is {perimeter:.0f} pixels long, more than the library's "
                f"limit of {MAX_SEED_PERIMETER:.0f}")
    if code == REFUSAL_CONTOUR_TOO_SHORT:
        return (f"the seed polygon is {perimeter:.1f} pixels long, too short to keep a "
                f"contour point at spacing {spacing} (it needs {spacing // 2})")
    if code == REFUSAL_CONTOUR_POINTS:
        limit = POINT_LIMITS[solver]
        return (f"the seed polygon makes a start contour of {start_point_count(pairs, spacing)} "
                f"points at spacing {spacing}, more than the {solver} solver's limit of "
                f"{limit}; use a spacing of at least {_fewest_spacing(pairs, spacing, limit)}")
    return f"the library refused the call (refusal code {code})"


def check_limits(pairs, spacing, pressure, solver):
    """Raises ValueError with the library's own verdict on these arguments."""
    code = refusal(pairs, spacing, pressure, solver)
    if code != REFUSAL_NONE:
        raise ValueError(refusal_message(code, pairs, spacing, pressure, solver))


def checked(seeds, spacing, pressure, solver):
    """(pairs, spacing, pressure, solver) checked as a call needs them, image apart."""
    pairs = seed_pairs(seeds)
    spacing, pressure = check_spacing(spacing), check_pressure(pressure)
    solver = check_solver(solver)
    check_limits(pairs, spacing, pressure, solver)
    return pairs, spacing, pressure, solver
