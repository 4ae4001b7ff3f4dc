"""What the server does for a request, on a worker thread (workers.py).

Calls of the library run in parallel (it is called quiet and reports in memory), so
the server needs no worker processes: a request decodes, segments, fills and encodes
on a worker thread, and the step callback streams the contour from there.
"""

import time

import numpy as np

from .. import _report
from . import images
from .limits import BadRequest
from .sample import SAMPLE_NAME, sample_image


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


def segment(image, settings, on_step=None):
    """Segments a prepared image (snake.Image) and returns the contour, region and
    summary.

    The contour pixels are [x, y] pairs in row order (by y, then x); the points are
    the polygon in contour order.
    """
    rows, cols = image.shape
    started = time.perf_counter()
    try:
        outcome = image.segment(settings.seeds, settings.spacing, settings.pressure,
                                solver=settings.solver, mode=settings.mode, on_step=on_step)
    except (ValueError, TypeError) as error:
        raise BadRequest(str(error)) from None
    seconds = time.perf_counter() - started
    ys, xs = np.nonzero(outcome.contour)
    region_pixels = int(np.count_nonzero(outcome.region))
    return {
        "width": cols, "height": rows, "seeds": settings.seeds, "spacing": settings.spacing,
        "pressure": settings.pressure, "solver": settings.solver, "mode": settings.mode,
        "contour": np.column_stack((xs, ys)).tolist(),
        "points": _report.coordinates(outcome.points),
        "stop": outcome.stop, "steps": outcome.steps,
        "contour_png": images.png_data_url(outcome.contour),
        "region_png": images.png_data_url(outcome.region),
        "geojson": outcome.geojson(),
        "summary": {"contour_pixels": int(len(xs)), "region_pixels": region_pixels,
                    "contour_points": len(outcome.points), "stop": outcome.stop,
                    "steps": outcome.steps, "diagnostic": outcome.diagnostic,
                    "warning": outcome.warning, "seconds": round(seconds, 4)},
    }
