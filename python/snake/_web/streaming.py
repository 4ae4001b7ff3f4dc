"""The streamed segmentation: POST /api/segment/stream answers with one JSON object a
line (NDJSON) while the contour evolves, and POST /api/cancel stops a running one.

The answer begins once the body is read and its settings checked; the image is
prepared on a worker thread after that, so that a file that cannot be decoded ends
the stream with its error line. Messages, in order:
  {"type": "start", "id": ID, "width": W, "height": H}
  {"type": "step", "step": N, "points": [[x, y], ...]}     zero or more
  {"type": "result", ...}    what POST /api/segment answers, then the stream ends
or, instead of the result, {"type": "error", "error": "one line"}. A blank line may
come between them: how the server asks whether a client that ended its sending is
still there (connections.py); readers skip it.
Every step of a contour of up to POINTS_PER_STEP points is sent, of a larger one
every ceil(points / POINTS_PER_STEP)-th, so that a contour of a hundred thousand
points does not flood the connection; the final contour is always in the result.
Points are rounded to a tenth of a pixel.
"""

import asyncio
import concurrent.futures
import json
import math
import secrets
import threading

from . import jobs, payload
from .limits import ClientGone

POINTS_PER_STEP = 1000


class Running:
    """The cancel flags of the running streams, by id."""

    def __init__(self):
        self._lock = threading.Lock()
        self._flags = {}

    def add(self):
        identifier = secrets.token_urlsafe(12)
        with self._lock:
            self._flags[identifier] = threading.Event()
        return identifier, self._flags[identifier]

    def remove(self, identifier):
        with self._lock:
            self._flags.pop(identifier, None)

    def cancel(self, identifier):
        """True when a stream of that id was running."""
        with self._lock:
            flag = self._flags.get(identifier)
        if flag is not None:
            flag.set()
        return flag is not None


def writer(response, loop, idle):
    """write(data) for a worker thread: the data written to the response by the
    event loop, waiting while the client reads, at most `idle` seconds."""
    def write(data):
        written = asyncio.run_coroutine_threadsafe(response.write(data), loop)
        try:
            written.result(idle)
        except concurrent.futures.TimeoutError:
            written.cancel()
            raise ClientGone(f"the client read nothing for {idle:g} s") from None
    return write


def line(message):
    return (json.dumps(message, allow_nan=False, separators=(",", ":")) + "\n").encode()


class _Steps:
    """The step callback: writes steps out, and cancels when asked to or when the
    client has gone; `watch` may stop the call too (see workers.StepWatch)."""

    def __init__(self, write, cancelled, watch):
        self._write, self._cancelled, self._watch = write, cancelled, watch

    def __call__(self, step, points):
        if self._cancelled.is_set() or self._watch(step, points):
            return True
        if step % math.ceil(len(points) / POINTS_PER_STEP) == 0:
            try:
                self._write(line({"type": "step", "step": step,
                                  "points": payload.rounded_points(points)}))
            except OSError:  # the page went away: nobody wants the rest
                return True
        return False


def stream(write, running, prepare, settings, watch):
    """Segments the image that prepare() gives (snake.Image) with the steps written out
    as they come; returns when done. A failure, its image refused included, ends the
    stream with its error line."""
    identifier, cancelled = running.add()
    try:
        try:
            image = prepare()
            watch.start()
            rows, cols = image.shape
            write(line({"type": "start", "id": identifier, "width": cols, "height": rows}))
            result = jobs.segment(image, settings, _Steps(write, cancelled, watch))
        except OSError:
            raise  # the client has gone: nothing more can be written
        except Exception as error:  # the stream has begun: report it in the stream
            write(line({"type": "error", "error": str(error) or type(error).__name__}))
            return
        write(line({"type": "result", **result}))
    finally:
        running.remove(identifier)
