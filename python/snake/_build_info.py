"""What decides the last bits of a result: libsnake's version, the OpenCV it runs on
and the LAPACK under that OpenCV.

libsnake.so exports nothing but mainSnake, so they are looked up from outside, the way
the library finds its LAPACK itself: a symbol is searched in the process's global scope
first, then among libsnake's own dependencies, which ctypes loads out of that scope.
"""

import ctypes
import os
import re
from dataclasses import dataclass

from ._library import library_path

_VERSIONED_NAME = re.compile(r"libsnake\.so\.(\d+\.\d+\.\d+)$")


@dataclass(frozen=True)
class BuildInfo:
    """The versions and the LAPACK; str() gives the lines of snake-cli --version."""

    version: str  # libsnake's, from the name of the loaded file (libsnake.so.X.Y.Z)
    library: str  # the loaded file, symbolic links resolved
    opencv_version: str
    lapack: str  # one line for people, as snake-cli --version writes it
    lapack_kind: str  # "reference", "other", "openblas-serial" or "openblas-threaded"
    lapack_threads: int  # OpenBLAS's thread count, 1 for any other LAPACK

    def __str__(self):
        return (f"libsnake {self.version} ({self.library})\n"
                f"OpenCV {self.opencv_version}\nLAPACK: {self.lapack}")


class _DlInfo(ctypes.Structure):
    _fields_ = [("dli_fname", ctypes.c_char_p), ("dli_fbase", ctypes.c_void_p),
                ("dli_sname", ctypes.c_char_p), ("dli_saddr", ctypes.c_void_p)]


class _Scopes:
    """Symbol look-up in the global scope, then in libsnake's dependencies."""

    def __init__(self, path):
        self._handles = [ctypes.CDLL(None),
                         ctypes.CDLL(str(path), mode=os.RTLD_NOLOAD)]

    def function(self, name, restype):
        for handle in self._handles:
            try:
                found = getattr(handle, name)
            except AttributeError:
                continue
            found.restype, found.argtypes = restype, []
            return found
        return None

    def file_of(self, name):
        """The file that defines the function `name`, links resolved; "" if none."""
        found = self.function(name, None)
        if found is None:
            return ""
        info = _DlInfo()
        dladdr = self._handles[0].dladdr
        dladdr.argtypes = [ctypes.c_void_p, ctypes.POINTER(_DlInfo)]
        if dladdr(ctypes.cast(found, ctypes.c_void_p), ctypes.byref(info)) == 0 \
                or not info.dli_fname:
            return ""
        return os.path.realpath(os.fsdecode(info.dli_fname))


def _opencv_version(scopes):
    parts = [scopes.function(f"_ZN2cv{len(name)}{name}Ev", ctypes.c_int)
             for name in ("getVersionMajor", "getVersionMinor", "getVersionRevision")]
    if None in parts:
        return "unknown"
    return ".".join(str(part()) for part in parts)


def _lapack(scopes):
    """(description, kind, threads), in the words of the library's own detection."""
    parallel = scopes.function("openblas_get_parallel", ctypes.c_int)
    if parallel is None:
        provider = scopes.file_of("sgesdd_")
        if not provider:
            return "LAPACK (provider unknown)", "other", 1
        if "/lapack/" in provider:  # Debian's folder for the reference LAPACK
            return f"reference LAPACK {provider}", "reference", 1
        return f"LAPACK {provider}", "other", 1
    threads_of = scopes.function("openblas_get_num_threads", ctypes.c_int)
    threads = threads_of() if threads_of is not None else 1
    parallelism = parallel()  # 0 serial, 1 its own threads, 2 OpenMP's
    if parallelism == 0:
        description, kind = "OpenBLAS serial", "openblas-serial"
    else:
        flavour = "OpenMP" if parallelism == 2 else "threaded"
        description, kind = f"OpenBLAS {flavour}, {threads} threads", "openblas-threaded"
    config = scopes.function("openblas_get_config", ctypes.c_char_p)
    if config is not None:
        description += f" ({config().decode(errors='replace')})"
    return description, kind, threads


def build_info():
    """libsnake's version, OpenCV's and the LAPACK in use, for the library this
    package loads (loading it on first use)."""
    loaded = library_path()
    scopes = _Scopes(loaded)
    path = os.path.realpath(loaded)
    named = _VERSIONED_NAME.search(os.path.basename(path))
    lapack, kind, threads = _lapack(scopes)
    return BuildInfo(version=named.group(1) if named else "unknown", library=path,
                     opencv_version=_opencv_version(scopes), lapack=lapack,
                     lapack_kind=kind, lapack_threads=threads)
