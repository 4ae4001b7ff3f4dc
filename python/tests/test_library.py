"""Where the package looks for libsnake.so."""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import snake
from snake import _library
from conftest import HEADER_VERSION


@pytest.fixture
def places(tmp_path, monkeypatch):
    """Empty stand-ins for the package folder and the build folder."""
    package, build = tmp_path / "package", tmp_path / "build" / "src"
    package.mkdir()
    build.mkdir(parents=True)
    monkeypatch.setattr(_library, "_PACKAGE_DIR", package)
    monkeypatch.setattr(_library, "_BUILD_LIBRARY", build / "libsnake.so")
    monkeypatch.delenv("SNAKE_LIBRARY", raising=False)
    return package, build, tmp_path


@pytest.mark.parametrize("present, variable, found", [
    (["package", "variable", "build"], True, "variable"),
    (["package", "build"], False, "package"),
    (["build"], False, "build"),
    (["variable"], True, "variable"),
    ([], False, None),  # left to the system's loader
])
def test_first_library_in_order_is_used(places, monkeypatch, present, variable, found):
    package, build, tmp_path = places
    paths = {"package": package / "libsnake.so", "variable": tmp_path / "elsewhere.so",
             "build": build / "libsnake.so", None: None}
    for name in present:
        paths[name].touch()
    if variable:
        monkeypatch.setenv("SNAKE_LIBRARY", str(paths["variable"]))
    assert _library._find_library() == paths[found]


def test_variable_naming_no_file_is_an_error(places, monkeypatch):
    _, build, tmp_path = places
    (build / "libsnake.so").touch()  # not used in its place
    monkeypatch.setenv("SNAKE_LIBRARY", str(tmp_path / "missing.so"))
    with pytest.raises(snake.LibraryNotFoundError, match="missing.so, which is not a file"):
        _library._find_library()


def test_soname_is_the_headers_major_version():
    assert _library.LIBRARY_SONAME == f"libsnake.so.{HEADER_VERSION['MAJOR']}"


def run_without_copies(tmp_path, body, **environment):
    """`body` in a fresh Python with no library file in the package's places, so that
    only the system's loader can find one; returns what it printed."""
    script = (
        "import snake\n"
        "from snake import _library\n"
        "from pathlib import Path\n"
        f"_library._PACKAGE_DIR = Path({str(tmp_path)!r})\n"
        f"_library._BUILD_LIBRARY = Path({str(tmp_path / 'libsnake.so')!r})\n" + body)
    environment["PYTHONPATH"] = str(Path(snake.__file__).parent.parent)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            env=environment, check=True)
    return result.stdout


def test_segment_reports_a_missing_library(tmp_path):
    """With the library nowhere: import works, a call raises and says where it looked."""
    printed = run_without_copies(tmp_path, (
        "import numpy as np\n"
        "_library.LIBRARY_SONAME = 'libsnake-absent.so.0'\n"
        "try:\n"
        "    snake.segment(np.zeros((9, 9), np.uint8), [(1, 1), (7, 1), (7, 7)])\n"
        "except snake.LibraryNotFoundError as error:\n"
        "    print(error)\n"))
    assert "cannot find libsnake.so; looked in: " + str(tmp_path) in printed
    assert "then asked the system's loader for libsnake-absent.so.0" in printed
    assert "SNAKE_LIBRARY" in printed


def test_system_loader_finds_the_installed_soname(tmp_path):
    """An installed library is found by its major version's name, wherever the loader
    looks (here LD_LIBRARY_PATH names the build folder, which has that link)."""
    folder = os.path.dirname(os.path.realpath(snake.library_path()))
    printed = run_without_copies(
        tmp_path, "print(snake.library_path())\nprint(snake.build_info().library)\n",
        LD_LIBRARY_PATH=folder)
    assert printed.split("\n")[:2] == [os.path.join(folder, _library.LIBRARY_SONAME),
                                       os.path.realpath(snake.library_path())]


def test_library_is_loaded_once():
    first = _library.functions()
    assert _library.functions() is first
    assert snake.library_path().name.startswith("libsnake.so")


def test_the_header_module_is_what_the_header_makes():
    """snake/_header.py holds the header's constants, structs and function types as the
    generator writes them from include/snake.h: after a change to the header, run
    python/tools/header_module.py."""
    sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tools"))
    import header_module

    header = Path(__file__).resolve().parents[2] / "include" / "snake.h"
    assert header_module.MODULE.read_text() == header_module.module_text(header.read_text())
