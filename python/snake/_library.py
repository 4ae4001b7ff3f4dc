"""Finding and loading libsnake.so, once per process."""

import ctypes
import os
import threading
from pathlib import Path

LIBRARY_NAME = "libsnake.so"
LIBRARY_VARIABLE = "SNAKE_LIBRARY"

# Limits of the C interface, as documented in include/snake.h.
MAX_PIXELS = 2147483647
MAX_SEED_PERIMETER = 1048576.0
MAX_CONTOUR_POINTS = 1000
INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1

_PACKAGE_DIR = Path(__file__).resolve().parent
_BUILD_LIBRARY = _PACKAGE_DIR.parent.parent / "build" / "src" / LIBRARY_NAME

_load_lock = threading.Lock()
_loaded = None  # (path, mainSnake) once the library is loaded


class LibraryNotFoundError(OSError):
    """libsnake.so is in none of the places the package looks."""


def _candidates():
    """The places to look, in order, each with how it was chosen."""
    yield _PACKAGE_DIR / LIBRARY_NAME, "next to the package"
    named = os.environ.get(LIBRARY_VARIABLE)
    if named:
        yield Path(named), f"${LIBRARY_VARIABLE}"
    yield _BUILD_LIBRARY, "the build folder"


def _find_library():
    looked = []
    for path, origin in _candidates():
        if path.is_file():
            return path
        if origin.startswith("$"):
            # A variable that names nothing is a mistake; falling back to another
            # copy would hide it.
            raise LibraryNotFoundError(
                f"{LIBRARY_VARIABLE} names {path}, which is not a file")
        looked.append(f"{path} ({origin})")
    raise LibraryNotFoundError(
        f"cannot find {LIBRARY_NAME}; looked in: " + "; ".join(looked)
        + f". Build it with ./run.sh build or set {LIBRARY_VARIABLE} to its path.")


def _bind(path):
    library = ctypes.CDLL(str(path))
    entry = library.mainSnake
    int32_p = ctypes.POINTER(ctypes.c_int32)
    entry.argtypes = [int32_p, ctypes.c_int32, ctypes.c_int32, int32_p, ctypes.c_int32,
                      int32_p, ctypes.c_int32, ctypes.c_double]
    entry.restype = None
    return entry


def _load():
    global _loaded
    with _load_lock:
        if _loaded is None:
            path = _find_library()
            _loaded = (path, _bind(path))
        return _loaded


def library_path():
    """The path of the loaded libsnake.so (loading it on first use)."""
    return _load()[0]


def main_snake():
    """The ctypes function mainSnake of the loaded library."""
    return _load()[1]
