"""python3 -m snake and its segment command."""

import json
import re
import subprocess
import sys
from pathlib import Path

import cv2
import numpy as np
import pytest

import snake
from snake.__main__ import main
from conftest import SCENES


def seeds_text(seeds):
    return " ".join(f"{x},{y}" for x, y in seeds)


@pytest.mark.parametrize("extension", [".png", ".tiff", ".npy"])
def test_segment_command_writes_the_masks_the_polygon_and_reports(tmp_path, capsys, extension):
    scene = SCENES[1]
    image = tmp_path / f"image{extension}"
    if extension == ".npy":
        np.save(image, scene.image)
    else:
        assert cv2.imwrite(str(image), scene.image)
    status = main(["segment", str(image), "--seeds", seeds_text(scene.seeds),
                   "--spacing", str(scene.spacing), "--pressure", str(scene.pressure),
                   "--contour", str(tmp_path / "contour.png"),
                   "--region", str(tmp_path / "region.npy"),
                   "--polygon", str(tmp_path / "contour.geojson")])
    assert status == 0
    expected = snake.segment_detailed(scene.image, scene.seeds, scene.spacing, scene.pressure)
    contour = cv2.imread(str(tmp_path / "contour.png"), cv2.IMREAD_UNCHANGED)
    np.testing.assert_array_equal(contour, expected.contour.astype(np.uint8) * 255)
    np.testing.assert_array_equal(np.load(tmp_path / "region.npy"), expected.region)
    assert json.loads((tmp_path / "contour.geojson").read_text()) == expected.geojson()
    out = capsys.readouterr().out
    assert out.startswith(f"contour pixels: {expected.contour.sum()}\n"
                          f"region pixels: {expected.region.sum()}\n"
                          f"contour points: {len(expected.points)}\n"
                          f"stop: {expected.stop} after {expected.steps} steps (banded solver)\n")


@pytest.mark.parametrize("scene", SCENES[3:], ids=[scene.name for scene in SCENES[3:]])
def test_a_collapse_or_a_runaway_is_written_with_a_warning_and_exit_3(tmp_path, capsys, scene):
    np.save(tmp_path / "image.npy", scene.image)
    status = main(["segment", str(tmp_path / "image.npy"), "--seeds", seeds_text(scene.seeds),
                   "--spacing", str(scene.spacing), "--pressure", str(scene.pressure),
                   "--polygon", str(tmp_path / "contour.geojson")])
    expected = snake.segment_detailed(scene.image, scene.seeds, scene.spacing, scene.pressure)
    assert expected.stop in ("collapsed", "exceeded")
    assert status == 3
    captured = capsys.readouterr()
    assert captured.err == "".join(f"snake segment: warning: {warning}\n"
                                   for warning in expected.warnings)
    assert f"stop: {expected.stop} after {expected.steps} steps" in captured.out
    assert json.loads((tmp_path / "contour.geojson").read_text()) == expected.geojson()


def test_a_written_polygon_feeds_back_as_seeds(tmp_path, capsys):
    scene = SCENES[0]
    np.save(tmp_path / "image.npy", scene.image)
    first = ["segment", str(tmp_path / "image.npy"), "--seeds", seeds_text(scene.seeds),
             "--spacing", str(scene.spacing), "--pressure", str(scene.pressure),
             "--polygon", str(tmp_path / "first.geojson")]
    assert main(first) == 0
    again = ["segment", str(tmp_path / "image.npy"), "--seeds-file",
             str(tmp_path / "first.geojson"), "--solver", "svd"]
    seeds = snake.parse_seeds((tmp_path / "first.geojson").read_text())
    assert len(seeds) > 20
    expected = snake.segment_detailed(scene.image, seeds, solver="svd")
    assert main(again) == (3 if expected.warning else 0)
    assert f"stop: {expected.stop} after {expected.steps} steps (svd solver)\n" in \
        capsys.readouterr().out


@pytest.mark.parametrize("image, arguments, message", [
    (np.zeros((9, 9, 3), np.uint8), ["--seeds", "1,1 7,1 7,7"], "single-channel"),
    (np.zeros((9, 9), np.uint8), ["--seeds", "1,1 7;1 7,7"], 'seed value "7;1" is not a whole'),
    (np.zeros((9, 9)), ["--seeds", "1,1 7,1 7,7"], "scikit-image's convention"),
    (np.zeros((40, 40), np.uint8), ["--seeds", "0,0 3000,0 3000,3000", "--spacing", "1",
                                    "--solver", "svd"], "more than the svd solver's limit of 1000"),
    (np.zeros((40, 40), np.uint8), ["--seeds", "5,5 5,5 30,30"], "first two seeds must differ"),
    (np.zeros((9, 9), np.uint8), ["--seeds", "1,1 7,1 7,7", "--region", "r.txt"],
     "--region needs a .png or .npy path"),
])
def test_segment_command_refuses_bad_input_in_one_line_and_writes_nothing(
        tmp_path, capsys, image, arguments, message):
    path = tmp_path / "image.npy"
    if image is not None:
        np.save(path, image)
    polygon = tmp_path / "out.geojson"
    assert main(["segment", str(path), "--polygon", str(polygon)] + arguments) == 2
    err = capsys.readouterr().err
    assert message in err and err.count("\n") == 1, err
    assert not polygon.exists()


@pytest.mark.parametrize("arguments, message", [
    (["missing.png", "--seeds", "1,1 7,1 7,7"], "cannot read image missing.png"),
    (["image.txt", "--seeds", "1,1 7,1 7,7"], "not an image file that OpenCV reads"),
    (["image.txt", "--seeds-file", "none.txt"], "cannot read seeds file none.txt"),
    (["image.png", "--seeds", "1,1 7,1 7,7", "--polygon", "no/such/folder/p.geojson"],
     "No such file or directory"),
])
def test_files_that_cannot_be_read_or_written_exit_with_1(tmp_path, monkeypatch, capsys,
                                                          arguments, message):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "image.txt").write_text("not a picture")
    assert cv2.imwrite(str(tmp_path / "image.png"), np.zeros((9, 9), np.uint8))
    assert main(["segment"] + arguments + ["--contour", "c.png"]) == 1
    err = capsys.readouterr().err
    assert message in err and err.count("\n") == 1, err
    assert sorted(path.name for path in tmp_path.iterdir()) == ["image.png", "image.txt"]


def test_help_lists_the_commands():
    package_dir = Path(snake.__file__).parent.parent
    result = subprocess.run([sys.executable, "-m", "snake", "--help"], capture_output=True,
                            text=True, cwd=package_dir, check=True)
    assert "segment" in result.stdout


def test_the_tools_name_themselves_and_say_their_versions(capsys):
    from snake.__main__ import build_parser, program_name

    assert program_name("/usr/bin/snake") == "snake"
    assert program_name("/x/snake/__main__.py") == "python3 -m snake"
    assert build_parser("snake").format_usage().startswith("usage: snake ")
    header = (Path(snake.__file__).resolve().parents[2] / "include" / "snake.h").read_text()
    version = ".".join(re.search(rf"#define SNAKE_VERSION_{part} (\d+)", header).group(1)
                       for part in ("MAJOR", "MINOR", "PATCH"))
    assert snake.__version__ == version
    for arguments in (["--version"], ["segment", "--version"], ["batch", "--version"]):
        assert main(arguments) == 0
        said = capsys.readouterr().out
        assert said.startswith(f"snake {version} (Python package)\nlibsnake {version} ("), said
    with pytest.raises(SystemExit) as stopped:
        main(["segment", "--version", "--bogus"])
    assert stopped.value.code == 2


def test_the_step_count_shows_after_a_second_and_is_cleared(monkeypatch):
    import io

    from snake._segment import StepCount

    stream = io.StringIO()
    seen = []
    count = StepCount(lambda step, points: seen.append(step) or False, stream)
    count(1, None)
    assert stream.getvalue() == "" and seen == [1]  # not before a second
    monkeypatch.setattr(StepCount, "DELAY", 0.0)
    count(2, None)
    count.close()
    assert stream.getvalue().startswith("\rsnake: step 2") and stream.getvalue().endswith("\r")
    assert seen == [1, 2]
