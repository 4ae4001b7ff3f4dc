"""What a worker of a batch does with one job: decode the image, segment, encode.

The client sends the image file's bytes and gets PNG bytes back, so workers need
this package and the library but no view of the client's files.
"""

import io
import os
import time
from dataclasses import dataclass
from typing import Optional

import cv2
import numpy as np

from ._library import library_path
from ._segment import segment_detailed


@dataclass(frozen=True)
class Outcome:
    error: Optional[str]  # None for a job that ran to the end
    seconds: Optional[float] = None  # time on the worker; None if it never got there
    contour_png: bytes = b""
    region_png: bytes = b""
    contour_pixels: int = 0
    region_area: int = 0
    diagnostic: Optional[str] = None


def prepare_worker():
    """Loads the library in this worker process now, so that a worker that cannot
    find it says so before any job runs; returns (process id, library path)."""
    return os.getpid(), str(library_path())


def decode_image(data, suffix):
    """The grey image held in a file's bytes: a 2-D .npy array, or any image file
    that OpenCV reads, colour converted to grey and 16-bit depth kept."""
    if not data:
        raise ValueError("the image file is empty")
    if suffix.lower() == ".npy":
        return np.load(io.BytesIO(data), allow_pickle=False)
    try:
        image = cv2.imdecode(np.frombuffer(data, np.uint8),
                             cv2.IMREAD_GRAYSCALE | cv2.IMREAD_ANYDEPTH)
    except cv2.error as error:
        raise ValueError(f"cannot decode the image: {error}") from None
    if image is None:
        raise ValueError("cannot decode the image: not an image file that OpenCV reads")
    return image


def encode_mask(mask):
    """A bool mask as an 8-bit grey PNG, 255 where it is True."""
    encoded, data = cv2.imencode(".png", mask.astype(np.uint8) * 255)
    if not encoded:
        raise ValueError("OpenCV could not encode the mask as PNG")
    return data.tobytes()


def run_job(data, suffix, seeds, spacing, pressure):
    """Segments one image given as its file's bytes; a job that cannot run returns
    its reason rather than raising, so that it fails alone."""
    start = time.perf_counter()
    try:
        image = decode_image(data, suffix)
        outcome = segment_detailed(image, seeds, spacing, pressure)
    except (ValueError, TypeError) as error:
        return Outcome(error=str(error), seconds=time.perf_counter() - start)
    region = outcome.region
    contour_png, region_png = encode_mask(outcome.contour), encode_mask(region)
    return Outcome(error=None, seconds=time.perf_counter() - start,
                   contour_png=contour_png, region_png=region_png,
                   contour_pixels=int(np.count_nonzero(outcome.contour)),
                   region_area=int(np.count_nonzero(region)),
                   diagnostic=outcome.diagnostic)
