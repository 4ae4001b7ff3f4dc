"""Finding and loading libsnake.so, once per process."""

import ctypes
import os
import threading
from pathlib import Path

LIBRARY_NAME = "libsnake.so"
# The installed library's file name, which names its major version; tests hold it to
# the public header.
LIBRARY_SONAME = "libsnake.so.0"
LIBRARY_VARIABLE = "SNAKE_LIBRARY"

# Limits and codes of the C interface, as include/snake.h defines them.
MAX_PIXELS = 2147483647
MAX_SEED_PERIMETER = 1048576.0
MAX_CONTOUR_POINTS = 1000
MAX_BANDED_CONTOUR_POINTS = 200000
MAX_REPORT_POINTS = 5 * MAX_BANDED_CONTOUR_POINTS
FLT_MAX = 3.4028234663852886e38
INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1
SOLVER_SVD, SOLVER_BANDED = 0, 1
(STOP_SETTLED, STOP_STEP_LIMIT, STOP_EXCEEDED, STOP_COLLAPSED, STOP_CANCELLED, STOP_REFUSED,
 STOP_FAILED) = range(7)
(REFUSAL_NONE, REFUSAL_OPTIONS, REFUSAL_NULL_POINTER, REFUSAL_IMAGE_SIZE, REFUSAL_SEED_COUNT,
 REFUSAL_EQUAL_FIRST_SEEDS, REFUSAL_SPACING, REFUSAL_PRESSURE, REFUSAL_SEED_PERIMETER,
 REFUSAL_CONTOUR_TOO_SHORT, REFUSAL_CONTOUR_POINTS) = range(11)

_INT32_P = ctypes.POINTER(ctypes.c_int32)
STEP_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_int32,
                                 ctypes.POINTER(ctypes.c_float), ctypes.c_int32)


class Options(ctypes.Structure):
    """SnakeOptions."""
    _fields_ = [("structSize", ctypes.c_uint32), ("solver", ctypes.c_int32),
                ("pause", ctypes.c_int32), ("quiet", ctypes.c_int32),
                ("onStep", STEP_CALLBACK), ("userData", ctypes.c_void_p)]


class Report(ctypes.Structure):
    """SnakeReport."""
    _fields_ = [("structSize", ctypes.c_uint32), ("stop", ctypes.c_int32),
                ("steps", ctypes.c_int32), ("startPointCount", ctypes.c_int32),
                ("pointCount", ctypes.c_int32), ("pointCapacity", ctypes.c_int32),
                ("points", ctypes.POINTER(ctypes.c_float)), ("refusal", ctypes.c_int32)]

_PACKAGE_DIR = Path(__file__).resolve().parent
_BUILD_LIBRARY = _PACKAGE_DIR.parent.parent / "build" / "src" / LIBRARY_NAME

_load_lock = threading.Lock()
_loaded = None  # the _Library once it is loaded


class LibraryNotFoundError(OSError):
    """libsnake.so is in none of the places the package looks."""


class _Library:
    """The loaded library's file and its entry points, typed."""

    def __init__(self, library):
        arguments = [_INT32_P, ctypes.c_int32, ctypes.c_int32, _INT32_P, ctypes.c_int32,
                     _INT32_P, ctypes.c_int32, ctypes.c_double]
        self.main_snake = library.mainSnake
        self.main_snake.argtypes, self.main_snake.restype = arguments, None
        self.with_options = library.mainSnakeWithOptions
        self.with_options.argtypes = arguments + [ctypes.POINTER(Options),
                                                  ctypes.POINTER(Report)]
        self.with_options.restype = None
        self.build_info = library.snakeBuildInfo
        self.build_info.argtypes = []
        self.build_info.restype = ctypes.c_char_p
        self.path = _file_of(self.main_snake)


class _DlInfo(ctypes.Structure):
    _fields_ = [("dli_fname", ctypes.c_char_p), ("dli_fbase", ctypes.c_void_p),
                ("dli_sname", ctypes.c_char_p), ("dli_saddr", ctypes.c_void_p)]


def _file_of(function):
    """The file the loader mapped `function` from, as it was opened (the system's
    loader reports the full path of a library it found by name)."""
    dladdr = ctypes.CDLL(None).dladdr
    dladdr.argtypes = [ctypes.c_void_p, ctypes.POINTER(_DlInfo)]
    info = _DlInfo()
    if dladdr(ctypes.cast(function, ctypes.c_void_p), ctypes.byref(info)) == 0 \
            or not info.dli_fname:
        raise LibraryNotFoundError(f"cannot tell which file {LIBRARY_NAME} was loaded from")
    return Path(os.fsdecode(info.dli_fname))


def _candidates():
    """The files to look for, in order, each with how it was chosen."""
    named = os.environ.get(LIBRARY_VARIABLE)
    if named:
        yield Path(named), f"${LIBRARY_VARIABLE}"
    yield _PACKAGE_DIR / LIBRARY_NAME, "bundled with the package"
    yield _BUILD_LIBRARY, "the build folder"


def _find_library():
    """The first file of _candidates() that exists; None when there is none, and the
    system's loader is asked for LIBRARY_SONAME instead."""
    for path, origin in _candidates():
        if path.is_file():
            return path
        if origin.startswith("$"):
            # A variable that names nothing is a mistake; falling back to another
            # copy would hide it.
            raise LibraryNotFoundError(
                f"{LIBRARY_VARIABLE} names {path}, which is not a file")
    return None


def _open_library():
    path = _find_library()
    if path is not None:
        return ctypes.CDLL(str(path))
    try:
        return ctypes.CDLL(LIBRARY_SONAME)
    except OSError as error:
        looked = "; ".join(f"{path} ({origin})" for path, origin in _candidates())
        raise LibraryNotFoundError(
            f"cannot find {LIBRARY_NAME}; looked in: {looked}; then asked the system's "
            f"loader for {LIBRARY_SONAME}: {error}. Build it with ./run.sh build, install "
            f"it, or set {LIBRARY_VARIABLE} to its path.") from None


def _load():
    global _loaded
    with _load_lock:
        if _loaded is None:
            _loaded = _Library(_open_library())
        return _loaded


def library_path():
    """The path of the loaded libsnake.so (loading it on first use)."""
    return _load().path


def main_snake():
    """The ctypes function mainSnake of the loaded library."""
    return _load().main_snake


def main_snake_with_options():
    """The ctypes function mainSnakeWithOptions of the loaded library."""
    return _load().with_options


def build_info_text():
    """snakeBuildInfo() of the loaded library: its version and file, OpenCV's version
    and the LAPACK in use, three lines."""
    return _load().build_info().decode(errors="replace")
