"""Image: an image prepared once by the library and segmented any number of times.

The library does the image work of a call (smoothing, edge map, force field, corner
and region cues) when the Image is made, so that each segmentation on it pays only
for its evolution: a second object, a re-run or a grid of settings. An Image does not
change once made, and any number of threads may segment on it at once.
"""

import ctypes
import threading
import weakref

import numpy as np

from . import _arguments, _defaults, _header, _library, _report
from ._polygon import draw_polygon
from ._segment import progress_shown, run_call, segmentation

_INT32_P = ctypes.POINTER(ctypes.c_int32)


class Image:
    """A grey image prepared for segmentation.

        with snake.Image(array) as image:
            first = image.segment(seeds)
            second = image.segment(other_seeds, pressure=0.1)
            best = image.sweep(seeds)[0]

    array   as for segment_detailed: 2-D, integers or floats in 0 .. 255. It is
            copied; changing it afterwards changes nothing here.

    The library's memory for it (snake.Image.nbytes, 19 bytes a pixel,
    20 once it was segmented in the region mode) is released by
    close(), by leaving a with block, or when the Image is garbage-collected,
    whichever comes first; segmenting on a closed Image raises ValueError.
    """

    def __init__(self, array):
        values = _arguments.column_major_image(array)
        self.shape = values.shape
        report = _header.Report(structSize=ctypes.sizeof(_header.Report))
        rows, cols = self.shape
        handle = _library.functions().snakeImageCreate(values.ctypes.data_as(_INT32_P), rows,
                                                       cols, ctypes.byref(report))
        if not handle:
            if report.stop == _header.STOP_REFUSED:
                raise ValueError(_library.text("snakeRefusalName", report.refusal))
            raise MemoryError(_library.text("snakeStopAdvice", report.stop))
        self._handle = handle
        # Segmentations hold the lock for reading: close() waits for them to end.
        self._users = 0
        self._idle = threading.Condition()
        self._release = weakref.finalize(self, _library.functions().snakeImageFree, handle)

    @property
    def nbytes(self):
        """The library's memory for this Image, in bytes (0 once closed)."""
        with self._idle:
            return 0 if not self._release.alive else \
                _library.functions().snakeImageBytes(self._handle)

    @property
    def closed(self):
        return not self._release.alive

    def close(self):
        """Releases the library's memory now; waits for running segmentations."""
        with self._idle:
            self._idle.wait_for(lambda: self._users == 0)
            self._release()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def _acquire(self):
        with self._idle:
            if not self._release.alive:
                raise ValueError("this snake.Image is closed")
            self._users += 1

    def _leave(self):
        with self._idle:
            self._users -= 1
            self._idle.notify_all()

    def segment(self, seeds, spacing=_defaults.SPACING, pressure=_defaults.PRESSURE, *,
                solver=_defaults.SOLVER, mode=_defaults.MODE, on_step=None, progress=False):
        """A Segmentation of the object the seeds enclose, exactly what
        segment_detailed(array, seeds, ...) gives, without the image work. See
        segment_detailed for the arguments."""
        pairs, spacing, pressure, solver = _arguments.checked(seeds, spacing, pressure, solver,
                                                              self.shape)
        mode = _arguments.check_mode(mode)
        self._acquire()
        try:
            with progress_shown(on_step, progress) as callback:
                report, points = run_call(
                    lambda options, report: _library.functions().snakeImageSegment(
                        self._handle, pairs.ctypes.data_as(_INT32_P), len(pairs), None,
                        spacing, pressure, options, report),
                    pairs, spacing, pressure, solver, self.shape, callback, mode)
        finally:
            self._leave()
        # The contour as the library draws it, from its points: the result buffer's
        # pixels, in a twelfth of its memory.
        return segmentation(report, points, draw_polygon(points, self.shape), spacing,
                            pressure, solver, mode)

    def sweep(self, seeds, spacings=_defaults.SWEEP_SPACINGS,
              pressures=_defaults.SWEEP_PRESSURES, *, threads=None):
        """The Trials of a grid of settings on this Image, ranked best first (see
        snake.sweep)."""
        from ._sweep import sweep_prepared

        return sweep_prepared(self, seeds, spacings, pressures, threads)

    def __repr__(self):
        state = "closed" if self.closed else f"{self.nbytes} bytes"
        return f"snake.Image({self.shape[0]} x {self.shape[1]}, {state})"
