"""A polygon drawn and filled as the library draws its final contour, for polygons the
library did not make (a contour whose points were moved by hand, one read back from a
file): the same pixels for the same points, so an unedited contour gives exactly the
library's contour and region (src/entry/draw_contour.cpp is the rule)."""

import numpy as np

from ._region import fill_region

_LIMIT = np.float32(2147483648.0)


def _segment(mask, start, end):
    """Walks from start towards end along the major axis (y on ties), marking every
    pixel inside the mask but the end one, which starts the next segment."""
    rows, cols = mask.shape
    (x0, y0), (x1, y1) = start, end
    along_y = abs(y1 - y0) >= abs(x1 - x0)
    a, a_end, b, b_end = (y0, y1, x0, x1) if along_y else (x0, x1, y0, y1)
    run_a, run_b = abs(a_end - a), abs(b_end - b)
    step_a, step_b = (1 if a_end >= a else -1), (1 if b_end >= b else -1)
    error = 2 * run_b - run_a
    while a != a_end:
        x, y = (b, a) if along_y else (a, b)
        if 0 <= x < cols and 0 <= y < rows:
            mask[y, x] = True
        if error > 0:
            b += step_b
            error += 2 * run_b - 2 * run_a
        else:
            error += 2 * run_b
        a += step_a


def draw_polygon(points, shape):
    """The closed polygon through the (x, y) points as a bool mask of `shape` (rows,
    columns): each point truncated toward zero to its pixel, as float32; a side with a
    point that is not a number or lies 2^31 or more away is left out."""
    mask = np.zeros(shape, dtype=bool)
    points = np.asarray(points, dtype=np.float32).reshape(-1, 2)
    with np.errstate(invalid="ignore"):
        usable = (np.abs(points) < _LIMIT).all(axis=1)
    pixels = [tuple(int(v) for v in point) if ok else None
              for point, ok in zip(np.trunc(np.where(usable[:, None], points, 0)), usable)]
    for i, start in enumerate(pixels):
        end = pixels[(i + 1) % len(pixels)]
        if start is not None and end is not None:
            _segment(mask, start, end)
    return mask


def polygon_region(points, shape):
    """The pixels on and inside the drawn polygon (see fill_region)."""
    return fill_region(draw_polygon(points, shape))
