"""Where the package looks for libsnake.so."""

import re
import subprocess
import sys
from pathlib import Path

import pytest

import snake
from snake import _library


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
    (["package", "variable", "build"], True, "package"),
    (["variable", "build"], True, "variable"),
    (["build"], False, "build"),
    (["package", "build"], False, "package"),
])
def test_first_library_in_order_is_used(places, monkeypatch, present, variable, found):
    package, build, tmp_path = places
    paths = {"package": package / "libsnake.so", "variable": tmp_path / "elsewhere.so",
             "build": build / "libsnake.so"}
    for name in present:
        paths[name].touch()
    if variable:
        monkeypatch.setenv("SNAKE_LIBRARY", str(paths["variable"]))
    assert _library._find_library() == paths[found]


def test_missing_library_says_where_it_looked(places):
    package, build, _ = places
    with pytest.raises(snake.LibraryNotFoundError) as error:
        _library._find_library()
    message = str(error.value)
    assert str(package / "libsnake.so") in message and str(build / "libsnake.so") in message
    assert "SNAKE_LIBRARY" in message


def test_variable_naming_no_file_is_an_error(places, monkeypatch):
    _, build, tmp_path = places
    (build / "libsnake.so").touch()  # not used in its place
    monkeypatch.setenv("SNAKE_LIBRARY", str(tmp_path / "missing.so"))
    with pytest.raises(snake.LibraryNotFoundError, match="missing.so, which is not a file"):
        _library._find_library()


def test_segment_reports_a_missing_library(tmp_path):
    """In a fresh process, with the library nowhere: import works, a call raises."""
    script = (
        "import numpy as np, snake\n"
        "from snake import _library\n"
        "from pathlib import Path\n"
        f"_library._PACKAGE_DIR = Path({str(tmp_path)!r})\n"
        f"_library._BUILD_LIBRARY = Path({str(tmp_path / 'libsnake.so')!r})\n"
        "try:\n"
        "    snake.segment(np.zeros((9, 9), np.uint8), [(1, 1), (7, 1), (7, 7)])\n"
        "except snake.LibraryNotFoundError as error:\n"
        "    print(error)\n")
    environment = {"PYTHONPATH": str(Path(snake.__file__).parent.parent)}
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            env=environment, check=True)
    assert "cannot find libsnake.so; looked in: " + str(tmp_path) in result.stdout


def test_library_is_loaded_once():
    first = _library.main_snake()
    assert _library.main_snake() is first
    assert snake.library_path().name.startswith("libsnake.so")


def test_constants_are_the_headers():
    """The limits and codes the package binds are the ones include/snake.h defines."""
    header = (Path(__file__).resolve().parents[2] / "include" / "snake.h").read_text()
    defined = dict(re.findall(r"^#define SNAKE_(\w+) ([^/\n]*[^/\s])", header, re.MULTILINE))
    for name, value in vars(_library).items():
        if name in ("MAX_PIXELS", "MAX_SEED_PERIMETER", "MAX_CONTOUR_POINTS",
                    "MAX_BANDED_CONTOUR_POINTS") or name.startswith(("SOLVER_", "STOP_",
                                                                     "REFUSAL_")):
            assert float(defined[name].rstrip("LL")) == value, name
    assert defined["MAX_REPORT_POINTS"] == "(5 * SNAKE_MAX_BANDED_CONTOUR_POINTS)"
