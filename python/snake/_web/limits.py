"""What the server accepts, how long and how many at once, and the refusals that
answer the rest (each with its HTTP status)."""

import math
from typing import NamedTuple

# An upload is the image file itself, of at most as many bytes and pixels as every
# front end reads (see snake/_images.py).
from .._images import MAX_FILE_BYTES, MAX_IMAGE_PIXELS  # noqa: F401  (for the server)

# The file travels in base64 inside JSON; the rest (seeds and settings) gets 1 MiB.
MAX_REQUEST_BYTES = 4 * math.ceil(MAX_FILE_BYTES / 3) + 1024 * 1024

# A client may pause this long between any two pieces of its request or of reading
# the answer: longer than any network hiccup, short enough that a stalled client
# gives its connection back soon.
IDLE_SECONDS = 10.0
# The whole request (line, headers, body) must arrive within this time of the
# connection: the largest body at 0.75 MB/s, a slow wireless link.
REQUEST_SECONDS = 60.0
# Connections served at once, each in a thread of its own: a few browsers' worth
# (one opens up to six) with room for programs; the next one gets 503 at once.
MAX_CONNECTIONS = 64
# The longest a segmentation may run: minutes of mainSnake's SVD on a large contour
# are not what a shared page server is for; the banded solver takes seconds at most
# within the size limits above.
SEGMENT_SECONDS = 60.0
RETRY_AFTER_SECONDS = 1


class Limits(NamedTuple):
    workers: int  # segmentations that run at once
    connections: int = MAX_CONNECTIONS
    deadline: float = SEGMENT_SECONDS
    idle: float = IDLE_SECONDS
    request: float = REQUEST_SECONDS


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
