"""Reading image files the way snake-cli reads them, with their cost bounded first.

Any file that OpenCV decodes (PNG, JPEG, TIFF, BMP, ...) is read as 8-bit grey by
OpenCV itself, as snake-cli's cv::imread(path, IMREAD_GRAYSCALE) does: colour is
converted to grey, 16 bits are reduced to 8 (value / 256). A .npy file holds the
array itself, checked as segment checks any array. OpenCV's Python binding is
imported on first use, so that the rest of the package does without it.

A file from outside costs what its reader allows, and no more: read_regular_file
refuses what is not a regular file (a FIFO would block the reader, /dev/zero never
ends) before opening it for reading, and bounds its size before reading a byte; the
pixels a file declares are bounded before they are decoded, a .npy file's from its
header, any other file's by OpenCV from the file's header (see opencv). Every
refusal is one line.
"""

import contextlib
import io
import os
import stat
import sys
import tokenize
from pathlib import Path

import numpy as np

from . import _arguments

# The largest image any front end reads: 2048 x 2048, or the same count in any
# shape. One call needs about 180 bytes a pixel at its peak, so a call stays under
# 800 MB.
MAX_IMAGE_PIXELS = 2048 * 2048
# An encoded image file (and the page's upload) is at most this many bytes...
MAX_FILE_BYTES = 32 * 1024 * 1024
# ...and a .npy file the largest header NumPy reads and the most pixels in 8-byte
# values (float64, int64), the widest that a grey image needs.
_NPY_HEADER_BYTES = 10000 + 12
MAX_NPY_BYTES = _NPY_HEADER_BYTES + MAX_IMAGE_PIXELS * 8
# OpenCV refuses, from a file's header and before it allocates the pixels, an image
# larger than this variable says; it reads the variable once, as it loads.
PIXEL_LIMIT_VARIABLE = "OPENCV_IO_MAX_IMAGE_PIXELS"
TOO_MANY_PIXELS = (f"the image has more than {MAX_IMAGE_PIXELS} pixels, the limit "
                   "(2048 x 2048 or the same count in any shape)")
_FILE_KINDS = ((stat.S_ISDIR, "a folder"), (stat.S_ISFIFO, "a FIFO"),
               (stat.S_ISCHR, "a character device"), (stat.S_ISBLK, "a block device"),
               (stat.S_ISSOCK, "a socket"))


class ImageFileError(ValueError):
    """The file cannot be read as an image."""


class UnreadableFile(OSError):
    """A file that cannot be read, or that is refused before it is; the message is
    one line that names the file."""


class _Refused(Exception):
    """Why a file is refused, before the file's name is put to it."""


def _check_regular(status):
    if not stat.S_ISREG(status.st_mode):
        kind = next((name for test, name in _FILE_KINDS if test(status.st_mode)),
                    "not a file")
        raise _Refused(f"it is {kind}, not a regular file")


def _check_size(size, max_bytes):
    if size > max_bytes:
        raise _Refused(f"it is {size} bytes, more than the limit of {max_bytes}")


def _opened(path):
    _check_regular(os.stat(path))  # before the open: a FIFO's open blocks, a device's acts
    # O_NONBLOCK: should the path have become a FIFO since, the open still returns.
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    stream = open(fd, "rb")
    try:
        status = os.fstat(fd)  # what was opened, which is what will be read
        _check_regular(status)
    except BaseException:
        stream.close()
        raise
    return stream, status


@contextlib.contextmanager
def _one_line(path, what):
    try:
        yield
    except OSError as error:
        raise UnreadableFile(f"cannot read {what} {path}: {error.strerror or error}") \
            from None
    except _Refused as refusal:
        raise UnreadableFile(f"cannot read {what} {path}: {refusal}") from None


def open_regular_file(path, what):
    """(binary stream, os.stat_result) of a regular file opened for reading;
    UnreadableFile "cannot read WHAT PATH: reason" for anything else."""
    with _one_line(path, what):
        return _opened(path)


def read_regular_file(path, max_bytes, what):
    """(bytes, os.stat_result of the file read) of a regular file of at most
    max_bytes; UnreadableFile "cannot read WHAT PATH: reason" for anything else."""
    with _one_line(path, what):
        stream, status = _opened(path)
        with stream:
            _check_size(status.st_size, max_bytes)
            data = stream.read(max_bytes + 1)
        _check_size(len(data), max_bytes)  # it grew after the check
        return data, status


def file_byte_limit(suffix):
    """The most bytes an image file of this suffix may have."""
    return MAX_NPY_BYTES if suffix.lower() == ".npy" else MAX_FILE_BYTES


def opencv():
    """OpenCV's module, loaded with the pixel limit in effect when this is its first
    load (where the host loaded it before, the decoded image's size is checked after
    the decoding instead)."""
    if "cv2" not in sys.modules:
        os.environ[PIXEL_LIMIT_VARIABLE] = str(MAX_IMAGE_PIXELS)
    import cv2

    return cv2


def _npy_header(data):
    """(shape, fortran_order, dtype) of a .npy file's header, parsed by NumPy; any
    fault of the header is an ImageFileError of one line."""
    stream = io.BytesIO(data)
    readers = {(1, 0): np.lib.format.read_array_header_1_0,
               (2, 0): np.lib.format.read_array_header_2_0,
               (3, 0): np.lib.format.read_array_header_2_0}  # 3.0 differs in encoding alone
    try:
        version = np.lib.format.read_magic(stream)
        if version not in readers:
            raise ValueError(f"version {version[0]}.{version[1]} is not one NumPy writes")
        return readers[version](stream)
    except (ValueError, SyntaxError, TypeError, tokenize.TokenError, RecursionError,
            MemoryError, UnicodeDecodeError) as error:
        reason = str(error).split("\n")[0][:200]
        raise ImageFileError(f"cannot read the .npy file: its header is malformed ({reason})") \
            from None


def _decode_npy(data):
    shape, _, _ = _npy_header(data)
    if int(np.prod(shape, dtype=object)) > MAX_IMAGE_PIXELS:
        raise ImageFileError(TOO_MANY_PIXELS)
    try:
        return np.load(io.BytesIO(data), allow_pickle=False)
    except ValueError as error:
        raise ImageFileError(f"cannot read the .npy file: {' '.join(str(error).split())}") \
            from None


def decode_image(data, suffix=""):
    """The grey image held in a file's bytes; `suffix` ".npy" reads a NumPy array.
    An image of more than MAX_IMAGE_PIXELS pixels is refused before it is decoded."""
    if not data:
        raise ImageFileError("the image file is empty")
    if suffix.lower() == ".npy":
        return _decode_npy(data)
    cv2 = opencv()
    try:
        image = cv2.imdecode(np.frombuffer(data, np.uint8), cv2.IMREAD_GRAYSCALE)
    except cv2.error as error:
        # OpenCV reports its size limits as failed assertions naming the limit.
        if "CV_IO_MAX_IMAGE" in str(error):
            raise ImageFileError(TOO_MANY_PIXELS) from None
        raise ImageFileError(f"cannot decode the image: {' '.join(str(error).split())}") \
            from None
    if image is None or image.size == 0:
        raise ImageFileError("cannot decode the image: not an image file that OpenCV reads")
    if image.size > MAX_IMAGE_PIXELS:
        raise ImageFileError(TOO_MANY_PIXELS)
    return image


def read_image(path):
    """The grey image of an image file or a .npy file; ImageFileError, one line
    naming the file, for a file that cannot be read or is refused (not a regular
    file, more than MAX_FILE_BYTES, more than MAX_IMAGE_PIXELS pixels)."""
    path = Path(path)
    try:
        data, _ = read_regular_file(path, file_byte_limit(path.suffix), "image")
    except UnreadableFile as error:
        raise ImageFileError(str(error)) from None
    try:
        return decode_image(data, path.suffix)
    except ImageFileError as error:
        raise ImageFileError(f"{path}: {error}") from None


def encode_overlay(image, contour):
    """PNG bytes of the contour in red over the grey image, as snake-cli's overlay."""
    cv2 = opencv()
    grey = np.ascontiguousarray(_arguments.column_major_image(image), dtype=np.uint8)
    overlay = cv2.cvtColor(grey, cv2.COLOR_GRAY2BGR)
    overlay[contour] = (0, 0, 255)
    return encode_png(overlay)


def encode_png(mask):
    """A bool mask (255 where True) or an 8-bit image as PNG bytes."""
    cv2 = opencv()
    picture = mask.astype(np.uint8) * 255 if mask.dtype == np.bool_ else mask
    encoded, data = cv2.imencode(".png", picture)
    if not encoded:
        raise ValueError("OpenCV could not encode a PNG")
    return data.tobytes()
