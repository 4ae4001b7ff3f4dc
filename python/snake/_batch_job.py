"""What a worker of a batch does with a task's jobs: read each image, segment it,
write its files.

The client sends paths and settings and gets a few numbers a job back: each worker
reads the images and writes into the output folder itself, so every worker must see
both at the paths the client gives (storage that the cluster shares). A job whose
image or folder a worker cannot reach fails, with the reason and the worker's host.
"""

import ctypes
import functools
import hashlib
import json
import os
import socket
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

import numpy as np

from . import _batch_output as output
from . import _defaults
from ._images import (UnreadableFile, decode_image, encode_overlay, encode_png,
                      file_byte_limit, opencv, read_regular_file)
from ._library import build_info_text, library_path
from ._segment import segment_detailed

MALLOC_TRIM_VARIABLE = "MALLOC_TRIM_THRESHOLD_"
_M_TRIM_THRESHOLD, _M_MMAP_THRESHOLD = -1, -3  # glibc's mallopt parameters
MAX_MMAP_THRESHOLD = 32 * 1024 * 1024  # glibc's DEFAULT_MMAP_THRESHOLD_MAX on 64 bits


@dataclass(frozen=True)
class Settings:
    """What every job of a batch shares."""
    folder: str  # the output folder
    solver: str
    overlays: bool = False
    mode: str = _defaults.MODE


@dataclass(frozen=True)
class Task:
    """A task's jobs, each (path, name, seeds, spacing, pressure), and what they
    share. One object, which Dask sends as it is: it looks for futures through every
    list and tuple of a task's arguments, which through the jobs' seeds had cost the
    client about 0.1 ms a job."""
    settings: Settings
    jobs: tuple


@dataclass(frozen=True)
class Outcome:
    error: Optional[str]  # None for a job that ran to the end
    seconds: Optional[float] = None  # the job's time on the worker
    contour_pixels: int = 0
    region_area: int = 0
    points: int = 0
    stop: str = ""
    steps: int = 0
    diagnostic: Optional[str] = None
    warning: Optional[str] = None  # why the contour is likely no outline, if it is
    library: str = ""  # the library_build() that made it
    image_file: Optional[dict] = None  # output.file_state of the image file as it was read


class _Failure(Exception):
    """Why a job cannot run, as its row says it."""


@functools.cache
def library_build():
    """The loaded library's own description (version, file, OpenCV, LAPACK) and a
    digest of its file: what decides the bits of a result, so that --resume redoes
    what another build made, even one of the same version."""
    digest = hashlib.sha256(library_path().read_bytes()).hexdigest()
    return f"{build_info_text()}\nsha256 {digest}"


@functools.cache
def _prepare_process():
    """Sets this worker process up for the jobs, once.

    OpenCV's own threads go (the library's calls use them too): a worker's jobs run
    in parallel already, and each call spreading over every core besides made a job
    cost twice its CPU time, measured.

    Dask's nanny starts its workers with MALLOC_TRIM_THRESHOLD_, which fixes glibc's
    thresholds low: every large matrix of a call is then a fresh mapping whose pages
    fault anew, which made a job on a cluster of `dask worker` processes cost twice
    its CPU time. Where it is set, the thresholds are put where glibc's adaptive
    ones end for such matrices (the largest mapping threshold, and twice that for
    trimming), so a worker keeps at most that much freed memory per heap."""
    opencv().setNumThreads(1)
    if MALLOC_TRIM_VARIABLE in os.environ:
        libc = ctypes.CDLL(None)
        libc.mallopt(_M_MMAP_THRESHOLD, MAX_MMAP_THRESHOLD)
        libc.mallopt(_M_TRIM_THRESHOLD, 2 * MAX_MMAP_THRESHOLD)


def prepare_worker():
    """Loads the library and OpenCV in this worker process now, so that a worker that
    cannot find them says so before any job runs, and the first jobs do not wait for
    them; returns library_build()."""
    _prepare_process()
    return library_build()


def run_task(task):
    """The Outcome of each job of a Task."""
    _prepare_process()  # a worker that joined after prepare_worker ran
    return [run_job(task.settings, *job) for job in task.jobs]


def _read(path):
    try:
        data, status = read_regular_file(path, file_byte_limit(Path(path).suffix), "image")
    except UnreadableFile as error:
        raise _Failure(f"{error} (on {socket.gethostname()})") from None
    return decode_image(data, Path(path).suffix), output.file_state(status)


def _write(settings, name, files):
    try:
        output.write_pictures(Path(settings.folder), name, *files)
    except OSError as error:  # a full disk, a folder made read-only, ...
        raise _Failure(f"cannot write its files in {settings.folder}: "
                       f"{error.strerror or error} (on {socket.gethostname()})") from None


def run_job(settings, path, name, seeds, spacing, pressure):
    """Segments one image file and writes the job's files; a job that cannot run
    returns its reason rather than raising, so that it fails alone."""
    start = time.perf_counter()
    try:
        image, image_file = _read(path)
        outcome = segment_detailed(image, seeds, spacing, pressure, solver=settings.solver,
                                   mode=settings.mode)
        region = outcome.region
        _write(settings, name, (
            encode_png(outcome.contour), encode_png(region),
            (json.dumps(outcome.geojson()) + "\n").encode(),
            encode_overlay(image, outcome.contour) if settings.overlays else None))
    except (_Failure, ValueError, TypeError, MemoryError) as error:
        return Outcome(error=str(error) or type(error).__name__,
                       seconds=time.perf_counter() - start)
    return Outcome(error=None, seconds=time.perf_counter() - start,
                   contour_pixels=int(np.count_nonzero(outcome.contour)),
                   region_area=int(np.count_nonzero(region)), points=len(outcome.points),
                   stop=outcome.stop, steps=outcome.steps, diagnostic=outcome.diagnostic,
                   warning=outcome.warning, library=library_build(), image_file=image_file)
