"""What decides the last bits of a result: libsnake's version, the OpenCV it runs on
and the LAPACK under that OpenCV, in the library's own words (snakeBuildInfo), so that
they describe the library this package loaded."""

import re
from dataclasses import dataclass

from . import _library

_LIBRARY_LINE = re.compile(r"libsnake (\S+)(?: \((.*)\))?")
_OPENBLAS_THREADS = re.compile(r"OpenBLAS (?:threaded|OpenMP), (\d+) threads")


@dataclass(frozen=True)
class BuildInfo:
    """The versions and the LAPACK; str() gives the lines of snake-cli --version."""

    version: str  # libsnake's
    library: str  # the loaded file, symbolic links resolved
    opencv_version: str
    lapack: str  # one line for people, as snake-cli --version writes it
    lapack_kind: str  # "reference", "other", "openblas-serial" or "openblas-threaded"
    lapack_threads: int  # OpenBLAS's thread count, 1 for any other LAPACK

    def __str__(self):
        return (f"libsnake {self.version} ({self.library})\n"
                f"OpenCV {self.opencv_version}\nLAPACK: {self.lapack}")


def _lapack_kind(lapack):
    """(kind, threads) of the library's one-line description of its LAPACK."""
    if lapack.startswith("reference LAPACK"):
        return "reference", 1
    if lapack.startswith("OpenBLAS serial"):
        return "openblas-serial", 1
    threaded = _OPENBLAS_THREADS.match(lapack)
    if threaded:
        return "openblas-threaded", int(threaded.group(1))
    return "other", 1


def parse_build_info(text):
    """A BuildInfo of the three lines snakeBuildInfo writes."""
    lines = dict(enumerate(text.split("\n")))
    named = _LIBRARY_LINE.fullmatch(lines.get(0, ""))
    opencv = lines.get(1, "").removeprefix("OpenCV ")
    lapack = lines.get(2, "").removeprefix("LAPACK: ")
    kind, threads = _lapack_kind(lapack)
    return BuildInfo(version=named.group(1) if named else "unknown",
                     library=(named.group(2) or "") if named else "",
                     opencv_version=opencv or "unknown", lapack=lapack,
                     lapack_kind=kind, lapack_threads=threads)


def build_info():
    """libsnake's version, OpenCV's and the LAPACK in use, for the library this
    package loads (loading it on first use)."""
    return parse_build_info(_library.build_info_text())
