"""Decoding uploads with OpenCV and encoding the pictures the page shows.

OpenCV refuses, from the file's header and before it allocates the pixels, an image
larger than OPENCV_IO_MAX_IMAGE_PIXELS; the serve command sets that variable before
OpenCV loads (command.py), because OpenCV reads it once, then.
"""

import base64

import cv2
import numpy as np

from .limits import MAX_IMAGE_PIXELS, BadRequest

_TOO_LARGE = (f"the image has more than {MAX_IMAGE_PIXELS} pixels, the limit "
              "(2048 x 2048 or the same count in any shape)")
_UNDECODABLE = "cannot decode the file as an image (PNG, JPEG, TIFF, BMP, ...)"


def _decode(data, flags):
    try:
        image = cv2.imdecode(np.frombuffer(data, np.uint8), flags)
    except cv2.error as error:
        # OpenCV reports its size limits as failed assertions naming the limit.
        raise BadRequest(_TOO_LARGE if "CV_IO_MAX_IMAGE" in str(error) else _UNDECODABLE) \
            from None
    if image is None or image.size == 0:
        raise BadRequest(_UNDECODABLE)
    if image.shape[0] * image.shape[1] > MAX_IMAGE_PIXELS:
        raise BadRequest(_TOO_LARGE)  # decoded where the variable was not in effect
    return image


def decode_grey(data):
    """The file's first image as 8-bit grey, as every front end reads it (see
    snake/_images.py)."""
    return _decode(data, cv2.IMREAD_GRAYSCALE)


def decode_for_display(data):
    """The file's first image as 8-bit BGR, colour kept, and whether it has colour."""
    image = _decode(data, cv2.IMREAD_COLOR)
    blue, green, red = cv2.split(image)
    coloured = bool(np.any(blue != green) or np.any(green != red))
    return image, coloured


def png_data_url(image):
    """A PNG data URL of an 8-bit image (grey or BGR) or of a bool mask (0 and 255)."""
    if image.dtype == np.bool_:
        image = image.astype(np.uint8) * 255
    ok, encoded = cv2.imencode(".png", image)
    if not ok:
        raise RuntimeError("OpenCV could not encode a PNG")
    return "data:image/png;base64," + base64.b64encode(encoded.tobytes()).decode("ascii")
