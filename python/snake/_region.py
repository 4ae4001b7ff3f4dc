"""fill_region: the pixels on and inside a closed contour, as the library fills them."""

import ctypes

import numpy as np

from . import _library

_UINT8_P = ctypes.POINTER(ctypes.c_uint8)


def fill_region(contour):
    """The region a closed contour encloses, the contour pixels included.

    contour  2-D array, nonzero (True) on the contour pixels, for example what
             segment returns. The contour is an 8-connected line.

    Returns a bool array of the same shape: every pixel that the outside of the
    image cannot reach through 4-connected non-contour pixels (the library's
    snakeFillRegion). An 8-connected line stops such a flood, so the pixels inside a
    closed contour stay unreached; a contour that is not closed encloses nothing
    beyond its own pixels.
    """
    contour = np.asarray(contour)
    if contour.ndim != 2:
        raise ValueError(f"contour must be 2-D (rows x columns), not {contour.ndim}-D")
    if contour.size == 0:
        return np.zeros(contour.shape, dtype=bool)
    mask = np.ascontiguousarray(contour != 0).view(np.uint8)
    filled = library_mask_call("snakeFillRegion", mask, 1)
    return filled.view(bool)


def library_mask_call(name, mask, value, *leading):
    """Calls one of the library's drawing functions, `leading` arguments first, on a
    C-ordered uint8 mask, which it changes in place; raises when the library refuses."""
    rows, cols = mask.shape
    code = getattr(_library.functions(), name)(*leading, rows, cols,
                                               mask.ctypes.data_as(_UINT8_P), value)
    if code == -1:
        raise MemoryError("libsnake ran out of memory while drawing")
    if code != 0:
        raise ValueError(_library.text("snakeRefusalName", code))
    return mask
