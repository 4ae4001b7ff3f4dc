"""The work that the server's worker processes do, one request at a time each.

Everything that a request sends back is made here, so that decoding, the library
call, the region fill and the PNG encoding all run outside the server's process.
"""

import time

import numpy as np

from .. import _library, segment_detailed
from . import images
from .limits import BadRequest
from .sample import SAMPLE_NAME, sample_image


def start_worker():
    """Loads the library once, when the worker starts, rather than in its first request."""
    _library.main_snake()


def _picture(image, coloured):
    rows, cols = image.shape[:2]
    return {"width": cols, "height": rows, "colour": coloured,
            "png": images.png_data_url(image)}


def sample():
    """The sample scene as the page shows it; its PNG is also the file to segment."""
    return {"name": SAMPLE_NAME, **_picture(sample_image(), False)}


def preview(data):
    """A PNG the browser can show of any file OpenCV decodes (TIFF included)."""
    return _picture(*images.decode_for_display(data))


def _check_seeds_inside(seeds, rows, cols):
    for number, (x, y) in enumerate(seeds, start=1):
        if not (0 <= x < cols and 0 <= y < rows):
            raise BadRequest(f"seed {number} at ({x}, {y}) lies outside the "
                             f"{cols} x {rows} image")


def segment(data, seeds, spacing, pressure):
    """Segments the file's image, in grey, and returns the contour, region and summary.

    The contour pixels are [x, y] pairs in row order (by y, then x).
    """
    grey = images.decode_grey(data)
    rows, cols = grey.shape
    _check_seeds_inside(seeds, rows, cols)
    started = time.perf_counter()
    try:
        outcome = segment_detailed(grey, seeds, spacing, pressure)
    except (ValueError, TypeError) as error:
        raise BadRequest(str(error)) from None
    seconds = time.perf_counter() - started
    ys, xs = np.nonzero(outcome.contour)
    return {
        "width": cols, "height": rows,
        "seeds": seeds, "spacing": spacing, "pressure": pressure,
        "contour": np.column_stack((xs, ys)).tolist(),
        "contour_png": images.png_data_url(outcome.contour),
        "region_png": images.png_data_url(outcome.region),
        "summary": {"contour_pixels": int(len(xs)),
                    "region_pixels": int(np.count_nonzero(outcome.region)),
                    "diagnostic": outcome.diagnostic,
                    "seconds": round(seconds, 4)},
    }
