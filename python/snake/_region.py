"""fill_region: the pixels on and inside a closed contour, with NumPy alone."""

import numpy as np


def _spread_along_rows(outside, free):
    """Marks as outside every row run of free pixels that holds an outside pixel.

    The last column of both arrays must be all False: it ends every run, so that
    no run continues onto the next row of the flattened array.
    """
    free_flat = free.ravel()
    starts = free_flat.copy()
    starts[1:] &= ~free_flat[:-1]
    run = np.cumsum(starts, dtype=np.int64 if free_flat.size >= 2**31 else np.int32)
    run[~free_flat] = 0  # 0: not in any run
    touched = np.zeros(np.count_nonzero(starts) + 1, dtype=bool)
    touched[run[outside.ravel()]] = True
    touched[0] = False
    return touched[run].reshape(outside.shape)


def fill_region(contour):
    """The region a closed contour encloses, the contour pixels included.

    contour  2-D array, nonzero (True) on the contour pixels, for example what
             segment returns. The contour is an 8-connected line.

    Returns a bool array of the same shape: every pixel that the outside of the
    image cannot reach through 4-connected non-contour pixels. An 8-connected line
    stops such a flood, so the pixels inside a closed contour stay unreached; a
    contour that is not closed encloses nothing beyond its own pixels.

    The flood sweeps whole rows and whole columns in turn; it needs one sweep more
    for every corner the outside turns on its way into a pixel, a handful for the
    contours that segment returns.
    """
    contour = np.asarray(contour)
    if contour.ndim != 2:
        raise ValueError(f"contour must be 2-D (rows x columns), not {contour.ndim}-D")
    rows, cols = contour.shape
    # A frame of free pixels around the image is the outside that the flood starts
    # from; a last column and a last row of blocked pixels end the runs of the
    # sweeps along rows and along columns.
    free = np.ones((rows + 3, cols + 3), dtype=bool)
    free[1:rows + 1, 1:cols + 1] = contour == 0
    free[:, -1] = False
    free[-1, :] = False
    outside = np.zeros_like(free)
    outside[0, :-1] = True
    # Sweep along rows and along columns in turn. A sweep that changes nothing
    # leaves what the other direction made, so the flood is then complete.
    sweeps = ((free, lambda a: a), (np.ascontiguousarray(free.T), np.transpose))
    reached, turn = 0, 0
    while True:
        free_here, orient = sweeps[turn % 2]
        outside = orient(_spread_along_rows(np.ascontiguousarray(orient(outside)), free_here))
        now = np.count_nonzero(outside)
        if now == reached:
            break
        reached, turn = now, turn + 1
    return np.ascontiguousarray(~outside[1:rows + 1, 1:cols + 1])
