"""Outline one object in a grey image with an active contour (libsnake).

    import snake
    contour = snake.segment(image, [(40, 30), (200, 28), (210, 190), (35, 200)],
                            spacing=3, pressure=-0.3)
    region = snake.fill_region(contour)

The package calls mainSnake of libsnake.so through ctypes. It loads the library on
first use, once per process, from the first of: the path named by the environment
variable SNAKE_LIBRARY; the copy bundled into the installed package (libsnake.so next
to this file); build/src/libsnake.so of the repository that holds this package;
libsnake.so.0 where the system's loader finds it (an installed libsnake).
snake.build_info() names the loaded library, its version, the OpenCV it runs on and
the LAPACK in use, which decide the last bits of a result.
"""

from ._build_info import BuildInfo, build_info
from ._library import LIBRARY_VARIABLE, LibraryNotFoundError, library_path
from ._region import fill_region
from ._segment import Segmentation, segment, segment_detailed

__all__ = ["segment", "segment_detailed", "Segmentation", "fill_region", "library_path",
           "LibraryNotFoundError", "LIBRARY_VARIABLE", "build_info", "BuildInfo"]
