"""Reading image files the way snake-cli reads them.

Any file that OpenCV decodes (PNG, JPEG, TIFF, BMP, ...) is read as 8-bit grey by
OpenCV itself, as snake-cli's cv::imread(path, IMREAD_GRAYSCALE) does: colour is
converted to grey, 16 bits are reduced to 8 (value / 256). A .npy file holds the
array itself, checked as segment checks any array. OpenCV's Python binding is
imported on first use, so that the rest of the package does without it.
"""

import io
from pathlib import Path

import numpy as np

from . import _arguments


class ImageFileError(ValueError):
    """The file cannot be read as an image."""


def decode_image(data, suffix=""):
    """The grey image held in a file's bytes; `suffix` ".npy" reads a NumPy array."""
    if not data:
        raise ImageFileError("the image file is empty")
    if suffix.lower() == ".npy":
        try:
            return np.load(io.BytesIO(data), allow_pickle=False)
        except ValueError as error:
            raise ImageFileError(f"cannot read the .npy file: {error}") from None
    import cv2

    try:
        image = cv2.imdecode(np.frombuffer(data, np.uint8), cv2.IMREAD_GRAYSCALE)
    except cv2.error as error:
        raise ImageFileError(f"cannot decode the image: {' '.join(str(error).split())}") \
            from None
    if image is None or image.size == 0:
        raise ImageFileError("cannot decode the image: not an image file that OpenCV reads")
    return image


def read_image(path):
    """The grey image of an image file or a .npy file."""
    path = Path(path)
    try:
        data = path.read_bytes()
    except OSError as error:
        raise ImageFileError(f"cannot read image {path}: {error.strerror}") from None
    try:
        return decode_image(data, path.suffix)
    except ImageFileError as error:
        raise ImageFileError(f"{path}: {error}") from None


def encode_overlay(image, contour):
    """PNG bytes of the contour in red over the grey image, as snake-cli's overlay."""
    import cv2

    grey = np.ascontiguousarray(_arguments.column_major_image(image), dtype=np.uint8)
    overlay = cv2.cvtColor(grey, cv2.COLOR_GRAY2BGR)
    overlay[contour] = (0, 0, 255)
    return encode_png(overlay)


def encode_png(mask):
    """A bool mask (255 where True) or an 8-bit image as PNG bytes."""
    import cv2

    picture = mask.astype(np.uint8) * 255 if mask.dtype == np.bool_ else mask
    encoded, data = cv2.imencode(".png", picture)
    if not encoded:
        raise ValueError("OpenCV could not encode a PNG")
    return data.tobytes()
