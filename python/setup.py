"""The parts of the build that pyproject.toml cannot declare: the version, read from
the public header; snake/_header.py written again from that header (its constants,
structs and function types); and the libsnake.so bundled into the package when this
tree has built one (build/src/, as ./run.sh build leaves it). Without one the
installed package uses the installed libsnake.so.MAJOR, through the system's
loader."""

import re
import shutil
import sys
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

TREE = Path(__file__).resolve().parent.parent
HEADER = TREE / "include" / "snake.h"
BUILT_LIBRARY = TREE / "build" / "src" / "libsnake.so"
BUNDLED_NAME = "libsnake.so"  # where snake/_library.py looks for a bundled copy


def header_version():
    parts = dict(re.findall(r"^#define SNAKE_VERSION_(MAJOR|MINOR|PATCH) (\d+)$",
                            HEADER.read_text(), re.MULTILINE))
    return f"{parts['MAJOR']}.{parts['MINOR']}.{parts['PATCH']}"


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        sys.path.insert(0, str(TREE / "python" / "tools"))
        import header_module

        header_module.main(["header_module.py", str(HEADER),
                            str(Path(self.build_lib) / "snake" / "_header.py")])
        bundled = Path(self.build_lib) / "snake" / BUNDLED_NAME
        if BUILT_LIBRARY.is_file():
            shutil.copyfile(BUILT_LIBRARY.resolve(), bundled)
        else:
            # An earlier build's copy would otherwise go into this package.
            bundled.unlink(missing_ok=True)


class LibraryDistribution(Distribution):
    def has_ext_modules(self):
        # A bundled library makes the wheel specific to this platform.
        return BUILT_LIBRARY.is_file()


setup(version=header_version(), cmdclass={"build_py": BuildWithLibrary},
      distclass=LibraryDistribution)
