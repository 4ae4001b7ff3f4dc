"""Outline one object in a grey image with an active contour (libsnake).

    import snake
    outcome = snake.segment_detailed(image, [(40, 30), (200, 28), (210, 190), (35, 200)])
    outcome.contour, outcome.points, outcome.stop, outcome.region, outcome.geojson()
    best = snake.sweep(image, seeds)[0]  # a grid of spacings and pressures, ranked
    with snake.Image(image) as prepared:  # the image work done once
        first, second = prepared.segment(seeds), prepared.segment(other_seeds)

The package calls mainSnakeWithOptions of libsnake.so through ctypes: the banded
solver, no pause, quiet and the region force (mode="region") by default, mainSnake's
model with mode="classic" and its SVD path with solver="svd" as well. It
loads the library on first use, once per process, from the first of: the path named
by the environment variable SNAKE_LIBRARY; the copy bundled into the installed
package (libsnake.so next to this file); build/src/libsnake.so of the repository that
holds this package; libsnake.so.0 where the system's loader finds it (an installed
libsnake). snake.build_info() names the loaded library, its version, the OpenCV it
runs on and the LAPACK in use, which decide the last bits of a result.
"""

from . import _header

# The package's version: that of the header it was made from, which the library it
# loads must have at least (see snake.build_info() for the library's own).
__version__ = f"{_header.VERSION_MAJOR}.{_header.VERSION_MINOR}.{_header.VERSION_PATCH}"

from ._build_info import BuildInfo, build_info  # noqa: E402
from ._image import Image  # noqa: E402
from ._images import read_image  # noqa: E402
from ._library import LIBRARY_VARIABLE, LibraryNotFoundError, library_path  # noqa: E402
from ._region import fill_region  # noqa: E402
from ._seed_text import parse_seeds  # noqa: E402
from ._segment import ContourWarning, Segmentation, segment, segment_detailed  # noqa: E402
from ._sweep import Trial, sweep  # noqa: E402

__all__ = ["segment", "segment_detailed", "Image", "Segmentation", "ContourWarning", "fill_region", "library_path",
           "LibraryNotFoundError", "LIBRARY_VARIABLE", "build_info", "BuildInfo",
           "read_image", "parse_seeds", "sweep", "Trial"]
