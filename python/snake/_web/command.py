"""The serve command: the interactive page on a local HTTP server."""

import argparse
import os
import sys

from .._command import Command
from .._library import library_path
from . import limits

DEFAULT_SEGMENTATIONS = max(1, min(4, os.cpu_count() or 1))
PIXEL_LIMIT_VARIABLE = "OPENCV_IO_MAX_IMAGE_PIXELS"


def _at_least(least, kind):
    def parse(text):
        value = kind(text)
        if not value >= least:
            raise argparse.ArgumentTypeError(f"must be at least {least}, not {text}")
        return value
    return parse


def configure(parser):
    parser.add_argument("--host", default="127.0.0.1",
                        help="address to listen on (default 127.0.0.1: this machine only; "
                             "any other asks every request for a token made at start)")
    parser.add_argument("--port", type=int, default=8000,
                        help="port to listen on (default 8000; 0 picks a free one)")
    parser.add_argument("--token", action="store_true",
                        help="ask for the access token on a loopback address too")
    parser.add_argument("--workers", type=_at_least(1, int), default=DEFAULT_SEGMENTATIONS,
                        help="threads that do the requests' work (decoding, segmenting, "
                             "drawing), the requests taking turns on them (default "
                             f"{DEFAULT_SEGMENTATIONS})")
    parser.add_argument("--connections", type=_at_least(4, int),
                        default=limits.MAX_CONNECTIONS,
                        help="connections open at once; a request beyond gets 503 (default "
                             f"{limits.MAX_CONNECTIONS})")
    parser.add_argument("--deadline", type=_at_least(0.1, float), default=limits.SEGMENT_SECONDS,
                        metavar="SECONDS",
                        help="longest a segmentation, a sweep or a label image runs; it is "
                             f"stopped at its next step after (default {limits.SEGMENT_SECONDS:g})")
    parser.add_argument("--idle-timeout", type=_at_least(0.1, float), default=limits.IDLE_SECONDS,
                        metavar="SECONDS",
                        help="longest pause of a client sending its request or reading the "
                             "answer, and longest an open connection waits for its next "
                             f"request (default {limits.IDLE_SECONDS:g})")
    parser.add_argument("--prepared-memory", type=_at_least(0, int),
                        default=limits.PREPARED_IMAGE_BYTES // 2**20, metavar="MIB",
                        help="memory for the prepared images of the files opened, so that "
                             "more objects on one image do no image work again; the least "
                             "recently used go first (default "
                             f"{limits.PREPARED_IMAGE_BYTES // 2**20}; 0 keeps none)")
    parser.add_argument("--request-timeout", type=_at_least(0.1, float),
                        default=limits.REQUEST_SECONDS, metavar="SECONDS",
                        help="longest a client takes to send its whole request (default "
                             f"{limits.REQUEST_SECONDS:g})")


def run(arguments):
    # OpenCV reads its decoding limit once, when it loads: before the server imports it.
    os.environ[PIXEL_LIMIT_VARIABLE] = str(limits.MAX_IMAGE_PIXELS)
    from .server import serve  # needs OpenCV, which the other commands do without
    try:
        library_path()  # a missing library is told now, not at the first request
        serve(arguments.host, arguments.port,
              limits.Limits(workers=arguments.workers, connections=arguments.connections,
                            deadline=arguments.deadline, idle=arguments.idle_timeout,
                            request=arguments.request_timeout,
                            prepared_bytes=arguments.prepared_memory * 2**20),
              token_wanted=arguments.token)
    except OSError as error:  # the library not found, the port taken, ...
        print(f"snake serve: {error}", file=sys.stderr)
        return 2


COMMAND = Command(help="serve the page on which you click seeds around an object "
                       "and see its contour evolve",
                  configure=configure, run=run)
