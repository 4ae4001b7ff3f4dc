"""python3 -m snake and its segment command."""

import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import snake
from snake.__main__ import main
from conftest import SCENES


def seeds_text(seeds):
    return " ".join(f"{x},{y}" for x, y in seeds)


def test_segment_command_writes_the_masks_and_reports(tmp_path, capsys):
    scene = SCENES[0]
    np.save(tmp_path / "image.npy", scene.image)
    status = main(["segment", str(tmp_path / "image.npy"), "--seeds", seeds_text(scene.seeds),
                   "--spacing", str(scene.spacing), "--pressure", str(scene.pressure),
                   "--contour", str(tmp_path / "contour.npy"),
                   "--region", str(tmp_path / "region.npy")])
    assert status == 0
    expected = snake.segment_detailed(scene.image, scene.seeds, scene.spacing, scene.pressure)
    np.testing.assert_array_equal(np.load(tmp_path / "contour.npy"), expected.contour)
    np.testing.assert_array_equal(np.load(tmp_path / "region.npy"), expected.region)
    out = capsys.readouterr().out
    assert f"contour pixels: {expected.contour.sum()}\n" in out
    assert f"region pixels: {expected.region.sum()}\n" in out
    assert ("evolution: " in out) == (expected.diagnostic is not None)


@pytest.mark.parametrize("image, seeds, message", [
    (np.zeros((9, 9, 3)), "1,1 7,1 7,7", "single-channel"),
    (np.zeros((9, 9)), "1,1 7;1 7,7", 'seed "7;1" is not x,y'),
    (None, "1,1 7,1 7,7", "No such file"),
])
def test_segment_command_reports_bad_input(tmp_path, capsys, image, seeds, message):
    path = tmp_path / "image.npy"
    if image is not None:
        np.save(path, image)
    assert main(["segment", str(path), "--seeds", seeds]) == 2
    assert message in capsys.readouterr().err


def test_help_lists_the_commands():
    package_dir = Path(snake.__file__).parent.parent
    result = subprocess.run([sys.executable, "-m", "snake", "--help"], capture_output=True,
                            text=True, cwd=package_dir, check=True)
    assert "segment" in result.stdout
