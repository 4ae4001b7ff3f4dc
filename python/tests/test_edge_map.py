"""The package's NumPy edge map against the library's own (tests/edge_map_tool, which
calls the library's conditioning code), bit for bit, and the sampling under points."""

import subprocess
from pathlib import Path

import cv2
import numpy as np
import pytest

import snake
from snake import _edge_map
from photographs import MOON, PHOTOGRAPHS

TOOL = Path(snake.build_info().library).parents[1] / "tests" / "edge_map_tool"
rng = np.random.default_rng(5)
IMAGES = [(photo.name, photo.load) for photo in PHOTOGRAPHS] + [
    ("moon", MOON),
    ("noise", lambda: rng.integers(0, 256, (37, 53), dtype=np.uint8)),
    ("one grey level", lambda: np.full((5, 7), 9, np.uint8)),
    ("one row", lambda: rng.integers(0, 256, (1, 40), dtype=np.uint8)),
    ("one column", lambda: rng.integers(0, 256, (40, 1), dtype=np.uint8)),
    ("one pixel", lambda: np.full((1, 1), 200, np.uint8)),
    ("black and white", lambda: np.kron(np.eye(4, dtype=np.uint8) * 255, np.ones((6, 6), np.uint8))),
]


@pytest.mark.skipif(not TOOL.is_file(), reason=f"no edge_map_tool in the build ({TOOL})")
@pytest.mark.parametrize("name, load", IMAGES, ids=[name for name, _ in IMAGES])
def test_the_edge_map_has_the_library_bits(tmp_path, name, load):
    image = load()
    assert cv2.imwrite(str(tmp_path / "image.png"), image)
    subprocess.run([str(TOOL), str(tmp_path / "image.png"), str(tmp_path / "edges.raw")],
                   check=True)
    library = np.fromfile(tmp_path / "edges.raw", np.float32).reshape(image.shape)
    ours = _edge_map.edge_map(image)
    assert ours.dtype == np.float32 and ours.shape == image.shape
    np.testing.assert_array_equal(ours.view(np.uint32), library.view(np.uint32))


def test_sampling_is_bilinear_and_reads_the_nearest_edge_off_the_field():
    y, x = np.mgrid[:6, :9]
    field = (2 * x + 3 * y).astype(np.float32)  # bilinear sampling of a plane is exact
    points = [(0.0, 0.0), (2.5, 1.25), (7.75, 4.5), (8.0, 5.0), (-3.0, 2.0), (12.0, 9.5),
              (np.nan, 1.0)]
    expected = [0.0, 8.75, 29.0, 31.0, 6.0, 31.0, 3.0]
    np.testing.assert_array_equal(_edge_map.sample(field, points), expected)
    assert _edge_map.edge_strength(-field, points[:2]) == pytest.approx(4.375)
    assert _edge_map.edge_strength(-field, np.empty((0, 2))) == 0.0
