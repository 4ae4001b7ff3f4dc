"""The serve command: the interactive page on a local HTTP server."""

import os
import sys

from .._command import Command
from .._library import library_path
from .limits import MAX_IMAGE_PIXELS

DEFAULT_SEGMENTATIONS = max(1, min(4, os.cpu_count() or 1))
PIXEL_LIMIT_VARIABLE = "OPENCV_IO_MAX_IMAGE_PIXELS"


def configure(parser):
    parser.add_argument("--host", default="127.0.0.1",
                        help="address to listen on (default 127.0.0.1: this machine only)")
    parser.add_argument("--port", type=int, default=8000,
                        help="port to listen on (default 8000; 0 picks a free one)")
    parser.add_argument("--workers", type=int, default=DEFAULT_SEGMENTATIONS,
                        help="segmentations that run at once, each in its request's thread; "
                             f"more requests wait (default {DEFAULT_SEGMENTATIONS})")


def run(arguments):
    if arguments.workers < 1:
        print("snake serve: --workers must be at least 1", file=sys.stderr)
        return 2
    # OpenCV reads its decoding limit once, when it loads: before the server imports it.
    os.environ[PIXEL_LIMIT_VARIABLE] = str(MAX_IMAGE_PIXELS)
    from .server import serve  # needs OpenCV, which the other commands do without
    try:
        library_path()  # a missing library is told now, not at the first request
        serve(arguments.host, arguments.port, arguments.workers)
    except OSError as error:  # the library not found, the port taken, ...
        print(f"snake serve: {error}", file=sys.stderr)
        return 2
    return 0


COMMAND = Command(help="serve the page on which you click seeds around an object "
                       "and see its contour evolve",
                  configure=configure, run=run)
