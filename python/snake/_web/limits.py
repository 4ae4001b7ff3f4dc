"""What the server accepts, and the error that refuses the rest with a 400."""

import math

# An upload is the image file itself, at most this many bytes...
MAX_FILE_BYTES = 32 * 1024 * 1024
# ...and at most this many pixels (2048 x 2048, or the same count in any shape). One
# call needs about 180 bytes a pixel at its peak, so a worker stays under 800 MB.
MAX_IMAGE_PIXELS = 2048 * 2048
# The file travels in base64 inside JSON; the rest (seeds and settings) gets 1 MiB.
MAX_REQUEST_BYTES = 4 * math.ceil(MAX_FILE_BYTES / 3) + 1024 * 1024


class BadRequest(Exception):
    """Input the server refuses; its message is one line for the person at the page."""
