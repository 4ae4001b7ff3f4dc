"""A polygon drawn and filled by the library, for polygons it did not make (a contour
whose points were moved by hand, one read back from a file): the same pixels for the
same points, so an unedited contour gives exactly the library's contour and region."""

import ctypes

import numpy as np

from ._region import fill_region, library_mask_call

_FLOAT_P = ctypes.POINTER(ctypes.c_float)


def draw_polygon(points, shape):
    """The closed polygon through the (x, y) points as a bool mask of `shape` (rows,
    columns): each point truncated toward zero to its pixel, as float32; a side with a
    point that is not a number or lies 2^31 or more away is left out. The cost follows
    the mask's size and the number of points, whatever the coordinates."""
    points = np.ascontiguousarray(np.asarray(points, dtype=np.float32).reshape(-1, 2))
    mask = np.zeros(shape, dtype=np.uint8)
    if mask.size and len(points):
        library_mask_call("snakeDrawPolygon", mask, 1, points.ctypes.data_as(_FLOAT_P),
                          len(points))
    return mask.view(bool)


def polygon_region(points, shape):
    """The pixels on and inside the drawn polygon (see fill_region)."""
    return fill_region(draw_polygon(points, shape))
