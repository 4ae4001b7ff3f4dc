"""What a worker of a batch does with one job: decode the image, segment, encode.

The client sends the image file's bytes and gets PNG and GeoJSON bytes back, so
workers need this package and the library but no view of the client's files.
"""

import functools
import hashlib
import json
import time
from dataclasses import dataclass
from typing import Optional

import numpy as np

from ._images import decode_image, encode_overlay, encode_png
from ._library import build_info_text, library_path
from ._segment import segment_detailed


@dataclass(frozen=True)
class Outcome:
    error: Optional[str]  # None for a job that ran to the end
    seconds: Optional[float] = None  # time on the worker; None if it never got there
    contour_png: bytes = b""
    region_png: bytes = b""
    geojson: bytes = b""
    overlay_png: bytes = b""  # only when asked for
    contour_pixels: int = 0
    region_area: int = 0
    points: int = 0
    stop: str = ""
    steps: int = 0
    diagnostic: Optional[str] = None
    warning: Optional[str] = None  # why the contour is likely no outline, if it is
    library: str = ""  # the library_build() that made it


@functools.cache
def library_build():
    """The loaded library's own description (version, file, OpenCV, LAPACK) and a
    digest of its file: what decides the bits of a result, so that --resume redoes
    what another build made, even one of the same version."""
    digest = hashlib.sha256(library_path().read_bytes()).hexdigest()
    return f"{build_info_text()}\nsha256 {digest}"


def prepare_worker():
    """Loads the library and OpenCV in this worker process now, so that a worker that
    cannot find them says so before any job runs, and the first jobs do not wait for
    them; returns library_build()."""
    import cv2  # noqa: F401  (what decode_image imports on first use)

    return library_build()


def run_jobs(jobs):
    """run_job of each (data, suffix, seeds, spacing, pressure, solver, overlay)."""
    return [run_job(*job) for job in jobs]


def run_job(data, suffix, seeds, spacing, pressure, solver, overlay=False):
    """Segments one image given as its file's bytes; a job that cannot run returns
    its reason rather than raising, so that it fails alone. With overlay, the contour
    over the image comes back too."""
    start = time.perf_counter()
    try:
        image = decode_image(data, suffix)
        outcome = segment_detailed(image, seeds, spacing, pressure, solver=solver)
    except (ValueError, TypeError, MemoryError) as error:
        return Outcome(error=str(error) or type(error).__name__,
                       seconds=time.perf_counter() - start)
    region = outcome.region
    return Outcome(error=None, seconds=time.perf_counter() - start,
                   contour_png=encode_png(outcome.contour), region_png=encode_png(region),
                   geojson=(json.dumps(outcome.geojson()) + "\n").encode(),
                   overlay_png=encode_overlay(image, outcome.contour) if overlay else b"",
                   contour_pixels=int(np.count_nonzero(outcome.contour)),
                   region_area=int(np.count_nonzero(region)), points=len(outcome.points),
                   stop=outcome.stop, steps=outcome.steps, diagnostic=outcome.diagnostic,
                   warning=outcome.warning, library=library_build())
