"""What the server accepts, how long and how many at once, and the refusals that
answer the rest (each with its HTTP status). Every request's cost is bounded by
these before its work starts."""

import math
from typing import NamedTuple

# An upload is the image file itself, of at most as many bytes and pixels as every
# front end reads (see snake/_images.py).
from .._images import MAX_FILE_BYTES, MAX_IMAGE_PIXELS  # noqa: F401  (for the server)

# The file travels in base64 inside JSON; the rest (seeds and settings) gets 1 MiB.
MAX_REQUEST_BYTES = 4 * math.ceil(MAX_FILE_BYTES / 3) + 1024 * 1024
# A body without an image (polygons, labels, cancel) is at most this long.
MAX_SHAPES_BYTES = 8 * 1024 * 1024
# The values of a JSON body (numbers, strings, lists ...), counted from its commas,
# colons and brackets before it is parsed: what a body holds in Python objects stays
# under some 80 MB whatever it is made of (an image file is one value).
MAX_JSON_VALUES = 2**20
# How deeply a JSON body nests; the API's deepest (a GeoJSON polygon) needs 5.
MAX_JSON_DEPTH = 32
# Seed text is read into numbers only up to this many characters.
MAX_SEED_TEXT = 1024 * 1024
# A sweep tries at most this many settings (the default grid is 15).
MAX_SWEEP_SETTINGS = 64
# The label image fills each polygon over the whole canvas: polygons x canvas pixels
# at most this many, 512 polygons at the pixel limit or 65535 on 181 x 181 (some 6 s
# of a core).
MAX_LABEL_PIXELS = 512 * MAX_IMAGE_PIXELS

# A client may pause this long between any two pieces of its request or of reading
# the answer, and an open connection may wait this long for its next request: longer
# than any network hiccup, short enough that a stalled client gives its connection
# back soon.
IDLE_SECONDS = 10.0
# The whole request (line, headers, body) must arrive within this time of its first
# byte: the largest body at 0.75 MB/s, a slow wireless link.
REQUEST_SECONDS = 60.0
# Connections open at once. A connection costs no thread, only its socket and a few
# kilobytes, so this is set by the file descriptors: a request beyond gets 503.
MAX_CONNECTIONS = 1000
# Requests taken on at once, for each worker thread: segmentations (plain, streamed,
# sweeps) and the rest of the image and drawing work. Those beyond get 503 before
# their body is read, which bounds the bodies held at once.
SEGMENTS_PER_WORKER = 8
PICTURES_PER_WORKER = 4
# The longest a segmentation, a sweep or a label image may run: minutes of
# mainSnake's SVD on a large contour are not what a shared page server is for; the
# banded solver takes seconds at most within the size limits above.
SEGMENT_SECONDS = 60.0
RETRY_AFTER_SECONDS = 1
# Closing a connection whose request was refused before its body was read: what the
# client still sends is read and thrown away this long, so that the answer is not
# lost to a reset connection.
LINGER_SECONDS = 1.0
# The library's memory for the prepared images of the files the page opened (19 bytes
# a pixel, 20 once the region mode ran on it: 80 MiB for an image at the pixel limit),
# the least recently used going first beyond it.
PREPARED_IMAGE_BYTES = 512 * 1024 * 1024


class Limits(NamedTuple):
    workers: int  # threads that do the requests' work
    connections: int = MAX_CONNECTIONS
    deadline: float = SEGMENT_SECONDS
    idle: float = IDLE_SECONDS
    request: float = REQUEST_SECONDS
    prepared_bytes: int = PREPARED_IMAGE_BYTES


class Refusal(Exception):
    """A request the server does not answer with 200; its message is one line for
    the person at the page, sent as {"error": message}."""
    status = 500
    headers = {}


class BadRequest(Refusal):
    """Input the server refuses."""
    status = 400


class Forbidden(Refusal):
    status = 403


class NotFound(Refusal):
    status = 404


class NotAllowed(Refusal):
    status = 405


class RequestTimeout(Refusal):
    status = 408


class LengthRequired(Refusal):
    status = 411


class TooLarge(Refusal):
    status = 413


class Busy(Refusal):
    status = 503
    headers = {"Retry-After": str(RETRY_AFTER_SECONDS)}


class PastDeadline(Refusal):
    status = 504


class ClientGone(ConnectionError):
    """The client closed its connection: nobody wants the answer."""


class Stopping(ConnectionError):
    """The server is stopping: the work is dropped."""
