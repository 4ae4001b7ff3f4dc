"""Checking a caller's arguments and turning them into what mainSnake reads.

Everything here raises before the C call: the library itself reports nothing and
answers input outside its limits with an empty contour.
"""

import math
import numbers

import numpy as np

from ._library import (INT32_MAX, INT32_MIN, MAX_CONTOUR_POINTS, MAX_PIXELS,
                       MAX_SEED_PERIMETER)


def _is_real_number(value):
    return isinstance(value, numbers.Real) and not isinstance(value, (bool, np.bool_))


def column_major_image(image):
    """A 2-D grey image (rows are y, columns x) as the column-major int32 values.

    Integer images must hold 0 .. 255; float images must be finite and within
    0 .. 255 and are rounded to the nearest integer, halves to even.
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
    values = np.rint(image) if kind == "f" else image
    return np.asfortranarray(values, dtype=np.int32)


def seed_pairs(seeds):
    """Seeds (x, y) as an N x 2 C-ordered int32 array, checked against the limits.

    Float values are accepted when they are whole numbers.
    """
    try:
        pairs = np.asarray(seeds)
    except ValueError:
        raise ValueError("seeds must be a sequence of (x, y) pairs of equal length") from None
    if pairs.dtype.kind not in "iuf" or pairs.dtype == np.bool_:
        raise TypeError(f"seeds must be integers, not {pairs.dtype}")
    if pairs.ndim != 2 or pairs.shape[1] != 2:
        raise ValueError(f"seeds must be N x 2 (x, y) pairs, not shape {pairs.shape}")
    if len(pairs) < 2:
        raise ValueError(f"give at least two seeds (three or more around the object), "
                         f"not {len(pairs)}")
    if pairs.dtype.kind == "f" and not (np.isfinite(pairs).all() and
                                        (pairs == np.trunc(pairs)).all()):
        raise TypeError("seeds must be whole numbers of pixels")
    if pairs.min() < INT32_MIN or pairs.max() > INT32_MAX:
        raise ValueError("seed coordinates must fit in 32-bit integers")
    pairs = np.ascontiguousarray(pairs, dtype=np.int32)
    if (pairs[0] == pairs[1]).all():
        raise ValueError(f"the first two seeds must differ, both are {tuple(pairs[0])}")
    return pairs


def seed_perimeter(pairs):
    """Length of the closed seed polygon, summed in order as the library does."""
    sides = np.roll(pairs, -1, axis=0).astype(np.float64) - pairs
    lengths = np.sqrt(sides[:, 0] * sides[:, 0] + sides[:, 1] * sides[:, 1])
    return float(np.cumsum(lengths)[-1])


def check_spacing(spacing):
    if isinstance(spacing, (bool, np.bool_)) or not isinstance(spacing, numbers.Integral):
        raise TypeError(f"spacing must be a whole number of pixels, not {spacing!r}")
    if spacing < 1:
        raise ValueError(f"spacing must be at least 1, not {spacing}")
    if spacing > INT32_MAX:
        raise ValueError(f"spacing must fit in a 32-bit integer, not {spacing}")
    return int(spacing)


def check_pressure(pressure):
    if not _is_real_number(pressure):
        raise TypeError(f"pressure must be a real number, not {pressure!r}")
    if not math.isfinite(pressure):
        raise ValueError(f"pressure must be finite, not {pressure}")
    return float(pressure)


def check_polygon_length(pairs, spacing):
    perimeter = seed_perimeter(pairs)
    if perimeter > MAX_SEED_PERIMETER:
        raise ValueError(f"the seed polygon is {perimeter:.0f} pixels long, more than "
                         f"the library's limit of {MAX_SEED_PERIMETER:.0f}")
    if perimeter > MAX_CONTOUR_POINTS * spacing:
        raise ValueError(
            f"the seed polygon is {perimeter:.0f} pixels long, more than "
            f"{MAX_CONTOUR_POINTS} contour points at spacing {spacing}; use a spacing "
            f"of at least {math.ceil(perimeter / MAX_CONTOUR_POINTS)}")
