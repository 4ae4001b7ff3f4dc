"""One behaviour across the front ends: snake-cli (the C++ homes) against the package
(the Python homes) on the same files: defaults, image decoding, GeoJSON, region fill,
the stop's words and a download fed back as seeds."""

import json
import os
import re
import subprocess
import sys
from pathlib import Path

import cv2
import numpy as np
import pytest

import snake
from conftest import SCENES
from photographs import PHOTOGRAPHS
from snake import _defaults
from snake._web.sample import sample_image

CLI = Path(snake.build_info().library).parents[1] / "apps" / "snake-cli"
pytestmark = pytest.mark.skipif(not CLI.is_file(), reason=f"no snake-cli beside the library ({CLI})")
SAMPLE_SEEDS = [(200, 98), (176, 140), (124, 156), (72, 140), (48, 98), (72, 56), (124, 40),
                (176, 56)]


def cli(folder, image, *arguments, warnings=()):
    """Runs snake-cli with --polygon and --region; returns its summary, the Feature and
    the contour and region masks. With warnings expected, the tool must say them on
    standard error, a line each, and exit with 3, having written its files all the
    same."""
    run = subprocess.run([str(CLI), str(image), "--out", str(folder / "cli"), "--polygon",
                          str(folder / "cli.geojson"), "--region", str(folder / "region.png"),
                          *map(str, arguments)], capture_output=True, text=True)
    said = "".join(f"snake-cli: warning: {warning}\n" for warning in warnings)
    assert (run.returncode, run.stderr) == ((3, said) if warnings else (0, ""))
    contour = cv2.imread(str(folder / "cli-contour.png"), cv2.IMREAD_UNCHANGED) > 0
    region = cv2.imread(str(folder / "region.png"), cv2.IMREAD_UNCHANGED) > 0
    return run.stdout, json.loads((folder / "cli.geojson").read_text()), contour, region


def seeds_text(seeds):
    return " ".join(f"{x},{y}" for x, y in seeds)


def test_defaults_are_the_same():
    header = (Path(__file__).resolve().parents[2] / "apps" / "front_end.h").read_text()
    assert re.search(rf"kDefaultSpacing = {_defaults.SPACING};", header)
    assert re.search(rf"kDefaultPressure = {_defaults.PRESSURE};", header)
    assert re.search(rf"kDefaultSolver = SNAKE_SOLVER_{_defaults.SOLVER.upper()};", header)
    assert re.search(rf"kDefaultMode = SNAKE_MODE_{_defaults.MODE.upper()};", header)
    assert re.search(rf"kFewestSeeds = {_defaults.FEWEST_SEEDS};", header)


def test_the_bounds_on_files_and_text_are_the_same():
    from snake import _images, _seed_text

    header = (Path(__file__).resolve().parents[2] / "apps" / "front_end.h").read_text()
    assert re.search(r"kMaxImageFileBytes = 32LL \* 1024 \* 1024;", header) \
        and _images.MAX_FILE_BYTES == 32 * 1024 * 1024
    assert re.search(r"kMaxImagePixels = 2048LL \* 2048;", header) \
        and _images.MAX_IMAGE_PIXELS == 2048 * 2048
    assert re.search(r"kMaxSeedText = 1024 \* 1024;", header) \
        and _seed_text.MAX_SEED_TEXT == 1024 * 1024
    assert re.search(rf"kMaxJsonDepth = {_seed_text.MAX_JSON_DEPTH};", header)


def colour(grey):
    return np.dstack([grey // 3, grey, 255 - grey // 2])


FILES = [
    # (file, picture): every front end reads them as OpenCV's 8-bit grey
    ("grey.png", sample_image()),
    ("sixteen-bit.png", sample_image().astype(np.uint16) * 257 + 100),
    ("colour.png", colour(sample_image())),
    ("colour.jpg", colour(sample_image())),
    ("grey.tiff", sample_image()),
]


@pytest.mark.parametrize("name, picture", FILES, ids=[name for name, _ in FILES])
def test_a_file_gives_the_same_contour_polygon_and_region_with_the_defaults(tmp_path, name,
                                                                            picture):
    image = tmp_path / name
    assert cv2.imwrite(str(image), picture)
    summary, feature, contour, region = cli(tmp_path, image, "--seeds", seeds_text(SAMPLE_SEEDS))
    outcome = snake.segment_detailed(snake.read_image(image), SAMPLE_SEEDS)
    assert feature == outcome.geojson()
    np.testing.assert_array_equal(contour, outcome.contour)
    np.testing.assert_array_equal(region, outcome.region)
    assert f"stop: {outcome.stop} after {outcome.steps} steps (banded solver)\n" in summary


@pytest.mark.parametrize("scene", SCENES, ids=[scene.name for scene in SCENES])
@pytest.mark.parametrize("solver", ["banded", "svd"])
def test_the_stop_its_line_its_warning_and_the_fill_agree(tmp_path, scene, solver):
    image = tmp_path / "scene.png"
    assert cv2.imwrite(str(image), scene.image)
    outcome = snake.segment_detailed(scene.image, scene.seeds, scene.spacing, scene.pressure,
                                     solver=solver)
    summary, feature, contour, region = cli(
        tmp_path, image, "--seeds", seeds_text(scene.seeds), "--spacing", scene.spacing,
        "--pressure", scene.pressure, "--solver", solver, warnings=outcome.warnings)
    assert feature == outcome.geojson()
    np.testing.assert_array_equal(region, snake.fill_region(contour))
    lines = summary.splitlines()
    assert f"stop: {outcome.stop} after {outcome.steps} steps ({solver} solver)" in lines
    assert [line for line in lines if line.startswith("evolution: ")] == (
        [f"evolution: {outcome.diagnostic}"] if outcome.diagnostic else [])


def test_a_contour_on_the_border_fills_the_same(tmp_path):
    """Seeds outside the image: the library moves the contour in, onto the border."""
    image = tmp_path / "bright.png"
    assert cv2.imwrite(str(image), np.full((50, 60), 200, np.uint8))
    seeds = [(-10, -10), (70, -10), (70, 60), (-10, 60)]
    outcome = snake.segment_detailed(snake.read_image(image), seeds)
    _, feature, contour, region = cli(tmp_path, image, "--seeds", seeds_text(seeds),
                                      warnings=outcome.warnings)
    assert feature == outcome.geojson()
    np.testing.assert_array_equal(region, snake.fill_region(contour))


def test_the_sweep_ranks_as_the_package_ranks_and_writes_the_first(tmp_path):
    photo = PHOTOGRAPHS[0]
    image = tmp_path / "photo.png"
    assert cv2.imwrite(str(image), photo.load())
    summary, feature, contour, _ = cli(tmp_path, image, "--seeds", seeds_text(photo.seeds),
                                       "--sweep", "--sweep-spacings", "2,3",
                                       "--sweep-pressures", "-0.3,-0.2,0")
    trials = snake.sweep(snake.read_image(image), photo.seeds, (2, 3), (-0.3, -0.2, 0.0))
    lines = summary.splitlines()
    assert lines[0].split() == ["rank", "spacing", "pressure", "stop", "steps", "points",
                                "region", "edge", "strength", "time"]
    row = re.compile(r" *(\d+) +(\d+) +(\S+) +(settled|step limit|collapsed|exceeded) +(\d+) +"
                     r"(\d+) +(\d+) +(\S+) +\S+ s")
    shown = [row.fullmatch(line).groups() for line in lines[1:len(trials) + 1]]
    assert shown == [(str(k + 1), str(t.spacing), f"{t.pressure:g}", t.stop, str(t.steps),
                      str(len(t.points)), str(np.count_nonzero(t.region)),
                      f"{t.edge_strength:.6f}") for k, t in enumerate(trials)]
    best = trials[0]
    assert lines[len(trials) + 1] == f"first: spacing {best.spacing}, pressure {best.pressure:g}"
    assert feature == best.segmentation.geojson()
    np.testing.assert_array_equal(contour, best.segmentation.contour)


def test_a_downloaded_polygon_feeds_back_the_same_seeds(tmp_path):
    image = tmp_path / "sample.png"
    assert cv2.imwrite(str(image), sample_image())
    first = snake.segment_detailed(sample_image(), SAMPLE_SEEDS)
    written = tmp_path / "first.geojson"
    written.write_text(json.dumps(first.geojson()))
    again = snake.segment_detailed(sample_image(), snake.parse_seeds(written.read_text()),
                                   pressure=0.0)
    _, feature, _, _ = cli(tmp_path, image, "--seeds-file", written, "--pressure", 0,
                           warnings=again.warnings)
    assert feature == again.geojson()


def run_tool(command, folder, arguments):
    """(exit status, summary with the time left out, standard error without the
    program's name, the files written) of one command line."""
    path = os.pathsep.join(filter(None, [str(Path(snake.__file__).parents[1]),
                                         os.environ.get("PYTHONPATH")]))
    run = subprocess.run([*command, *arguments], capture_output=True, text=True, cwd=folder,
                         env=dict(os.environ, PYTHONPATH=path))
    summary = re.sub(r"^time: [0-9.]+ s$", "time: T s", run.stdout, flags=re.M)
    summary = re.sub(r"(?<=  )[0-9.]+ s$", "T s", summary, flags=re.M)  # a sweep row's time
    errors = re.sub(r"^(snake-cli|snake segment): ", "", run.stderr, flags=re.M)
    return run.returncode, summary, errors


def file_contents(path):
    if path.suffix == ".npy":
        return np.load(path).tolist()
    if path.suffix == ".png":
        return cv2.imread(str(path), cv2.IMREAD_UNCHANGED).tolist()
    return json.loads(path.read_text())


@pytest.mark.parametrize("arguments", [
    ["IMAGE", "--seeds", "SEEDS"],
    ["IMAGE", "--seeds", "SEEDS", "--spacing", "3", "--pressure", "0", "--contour", "c.npy",
     "--region", "r.png", "--polygon", "p.geojson"],
    ["IMAGE", "--seeds", "SEEDS", "--solver", "svd", "--region", "r.npy", "--quiet"],
    ["IMAGE", "--seeds", "SEEDS", "--pressure", "50"],  # warned: on the border, whole image
    ["IMAGE", "--seeds", "SEEDS", "--sweep", "--sweep-spacings", "2,3", "--sweep-pressures",
     "-0.3,0"],
    ["IMAGE", "--seeds", "1,1 1,1 5,5"],  # refused by the library
    ["IMAGE", "--seeds", "SEEDS", "--spacing", "0"],
    ["IMAGE", "--seeds", "SEEDS", "--region", "r.jpg"],
    ["IMAGE", "--seeds", "SEEDS", "--sweep", "--solver", "svd"],
    ["missing.png", "--seeds", "SEEDS"],
    ["IMAGE"],  # an image needs its seeds
    ["IMAGE", "--seeds", "SEEDS", "--bogus"],
], ids=lambda arguments: " ".join(arguments))
def test_both_command_lines_take_the_same_options_and_say_the_same(tmp_path, arguments):
    """snake-cli and snake segment on the same files: the same exit status, summary,
    errors (their first words apart, for an argument the parsers word differently) and
    files."""
    image = tmp_path / "sample.png"
    assert cv2.imwrite(str(image), sample_image())
    given = [str(image) if a == "IMAGE" else seeds_text(SAMPLE_SEEDS) if a == "SEEDS" else a
             for a in arguments]
    outcomes = {}
    for name, command in (("cli", [str(CLI)]), ("python", [sys.executable, "-m", "snake",
                                                             "segment"])):
        folder = tmp_path / name
        folder.mkdir()
        status, summary, errors = run_tool(command, folder, given)
        files = {path.name: file_contents(path) for path in sorted(folder.iterdir())}
        outcomes[name] = status, summary, errors, files
    cli_run, python_run = outcomes["cli"], outcomes["python"]
    assert cli_run[0] == python_run[0]
    assert cli_run[1] == python_run[1]
    assert cli_run[3] == python_run[3]
    if cli_run[0] in (0, 1, 3) or "refused" in cli_run[2]:
        assert cli_run[2].replace("refused: ", "") == python_run[2]
    else:  # a usage error: one line each, on the same option
        assert cli_run[2].count("\n") == 1 and python_run[2].count("\n") >= 1
