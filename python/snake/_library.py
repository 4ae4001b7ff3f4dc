"""Finding and loading libsnake.so, once per process, with the types of its functions
(from _header, which is made from the public header)."""

import ctypes
import os
import threading
from pathlib import Path

from . import _header

LIBRARY_NAME = "libsnake.so"
# The installed library's file name, which names its major version; tests hold it to
# the public header.
LIBRARY_SONAME = f"libsnake.so.{_header.VERSION_MAJOR}"
LIBRARY_VARIABLE = "SNAKE_LIBRARY"

_PACKAGE_DIR = Path(__file__).resolve().parent
_BUILD_LIBRARY = _PACKAGE_DIR.parent.parent / "build" / "src" / LIBRARY_NAME

_load_lock = threading.Lock()
_loaded = None  # the _Library once it is loaded


class LibraryNotFoundError(OSError):
    """libsnake.so is in none of the places the package looks."""


class _Library:
    """The loaded library's file and its functions, typed as the header declares them:
    library.snakeImageCreate(...) and so on."""

    def __init__(self, library):
        self.path = _file_of(library.mainSnake)
        for name, (result, arguments) in _header.FUNCTIONS.items():
            try:
                function = getattr(library, name)
            except AttributeError:
                raise LibraryNotFoundError(
                    f"{self.path} has no {name}: it is older than this package, which needs "
                    f"libsnake {_header.VERSION_MAJOR}.{_header.VERSION_MINOR}") from None
            function.restype, function.argtypes = result, arguments
            setattr(self, name, function)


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


def functions():
    """The loaded library's functions (loading it on first use)."""
    return _load()


def build_info_text():
    """snakeBuildInfo() of the loaded library: its version and file, OpenCV's version
    and the LAPACK in use, three lines."""
    return _load().snakeBuildInfo().decode(errors="replace")


def text(function, code):
    """The words the library gives a code through one of its naming functions."""
    return getattr(_load(), function)(code).decode()
