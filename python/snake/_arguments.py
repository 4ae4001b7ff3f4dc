"""Checking a caller's arguments and turning them into what the library reads.

Everything here raises before the C call, with a message of one line. The types and
shapes are the package's to check; the limits are the library's, asked through its
dry run (snakeCheckArguments), so a refused call raises the library's own words and
never returns an empty contour.
"""

import ctypes
import numbers

import numpy as np

from . import _defaults, _header, _library

SOLVER_CODES = {"banded": _header.SOLVER_BANDED, "svd": _header.SOLVER_SVD}
MODE_CODES = {"region": _header.MODE_REGION, "classic": _header.MODE_CLASSIC}
INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1
SKIMAGE_HINT = ("a float image whose values all lie in 0 .. 1 (scikit-image's convention) "
                "would be read as black: pass image * 255, or skimage.util.img_as_ubyte(image)")
_INT32_P = ctypes.POINTER(ctypes.c_int32)


def _is_real_number(value):
    return isinstance(value, numbers.Real) and not isinstance(value, (bool, np.bool_))


def check_image_shape(shape):
    """Raises ValueError when the library would refuse an image of this shape."""
    rows, cols = shape
    if rows * cols > _header.MAX_PIXELS:
        raise ValueError(f"image has {rows * cols} pixels, more than the library's "
                         f"limit of {_header.MAX_PIXELS}")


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
    check_image_shape(image.shape)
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
    if pairs.dtype.kind in "USO":
        raise TypeError("seeds must be numbers, a sequence of (x, y) pairs such as "
                        "[(40, 30), (200, 28), (120, 190)]; for text such as \"40,30 200,28\" "
                        "use snake.parse_seeds")
    if pairs.dtype.kind not in "iuf" or pairs.dtype == np.bool_:
        raise TypeError(f"seeds must be whole numbers of pixels, not {pairs.dtype}")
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
    if not INT32_MIN <= spacing <= INT32_MAX:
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


def check_mode(mode):
    if mode not in MODE_CODES:
        raise ValueError(f"mode must be one of {', '.join(map(repr, MODE_CODES))}, not {mode!r}")
    return mode


def options(solver, on_step=None, mode=_defaults.MODE):
    """The library's options for a front end's call: quiet, no pause."""
    return _header.Options(structSize=ctypes.sizeof(_header.Options),
                           solver=SOLVER_CODES[solver], pause=0, quiet=1,
                           onStep=on_step or _header.STEP_CALLBACK(), mode=MODE_CODES[mode])


def library_check(pairs, spacing, pressure, solver, shape=(1, 1)):
    """The library's dry run of a call: its SnakeCheck. The start contour's point count
    does not depend on the image's size, so a shape not known yet may be left out."""
    check = _header.Check(structSize=ctypes.sizeof(_header.Check))
    rows, cols = shape
    _library.functions().snakeCheckArguments(
        rows, cols, pairs.ctypes.data_as(_INT32_P), len(pairs), spacing, pressure,
        ctypes.byref(options(solver)), ctypes.byref(check))
    return check


def check_limits(pairs, spacing, pressure, solver, shape=(1, 1)):
    """Raises ValueError with the library's own verdict on these arguments; returns the
    start contour's point count."""
    check = library_check(pairs, spacing, pressure, solver, shape)
    if check.refusal != _header.REFUSAL_NONE:
        raise ValueError(check.message.decode())
    return check.startPointCount


def checked(seeds, spacing, pressure, solver, shape=(1, 1)):
    """(pairs, spacing, pressure, solver) checked as a call needs them."""
    pairs = seed_pairs(seeds)
    spacing, pressure = check_spacing(spacing), check_pressure(pressure)
    solver = check_solver(solver)
    check_limits(pairs, spacing, pressure, solver, shape)
    return pairs, spacing, pressure, solver
