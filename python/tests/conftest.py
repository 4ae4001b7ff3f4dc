"""Synthetic scenes and a direct call of mainSnake to hold the wrapper against."""

import ctypes
import re
from dataclasses import dataclass
from pathlib import Path

import numpy as np
import pytest

import snake


HEADER = Path(__file__).resolve().parents[2] / "include" / "snake.h"
# MAJOR, MINOR and PATCH of the library's version, from the public header.
HEADER_VERSION = dict(re.findall(r"^#define SNAKE_VERSION_(MAJOR|MINOR|PATCH) (\d+)$",
                                 HEADER.read_text(), re.MULTILINE))


@dataclass(frozen=True)
class Scene:
    name: str
    image: np.ndarray  # uint8, rows x columns
    seeds: tuple  # (x, y) pairs
    spacing: int
    pressure: float


def _ellipse_scene(name, rows, cols, centre, half_axes, margin, spacing, pressure, noise=8):
    """A bright ellipse on a dark, noisy background, seeds on a ring around it."""
    y, x = np.mgrid[:rows, :cols]
    (cx, cy), (ax, ay) = centre, half_axes
    inside = ((x - cx) / ax) ** 2 + ((y - cy) / ay) ** 2 <= 1
    grey = np.where(inside, 180.0, 50.0) + np.random.default_rng(7).normal(0, noise, (rows, cols))
    angles = np.linspace(0, 2 * np.pi, 10, endpoint=False)
    seeds = tuple((int(round(cx + (ax + margin) * np.cos(a))), int(round(cy + (ay + margin) * np.sin(a))))
                  for a in angles)
    return Scene(name, np.clip(np.rint(grey), 0, 255).astype(np.uint8), seeds, spacing, pressure)


FLAT = np.full((60, 80), 100, np.uint8)
TINY_SQUARE = ((38, 28), (42, 28), (42, 32), (38, 32))

SCENES = [
    _ellipse_scene("disk", 40, 50, (25, 20), (14, 14), 5, 2, 0.0),
    # Wide image, object off centre: a transposed or row-major buffer would move it.
    _ellipse_scene("wide ellipse", 48, 96, (62, 20), (22, 11), 6, 1, 0.0),
    _ellipse_scene("tall ellipse", 90, 36, (14, 58), (9, 20), 5, 1, 0.0),
    Scene("tiny square", FLAT, TINY_SQUARE, 1, 0.0),
    Scene("tiny square, inflated", FLAT, TINY_SQUARE, 1, 2.0),
]


@pytest.fixture(params=SCENES, ids=[s.name for s in SCENES])
def scene(request):
    return request.param


def direct_call(image, seeds, spacing, pressure):
    """mainSnake called through ctypes with buffers built pixel by pixel, apart from
    the package's own conversions; returns the contour as a bool rows x columns array."""
    rows, cols = image.shape
    values = (ctypes.c_int32 * (rows * cols))()
    for x in range(cols):
        for y in range(rows):
            values[x * rows + y] = int(image[y, x])
    pairs = (ctypes.c_int32 * (2 * len(seeds)))(*[v for seed in seeds for v in seed])
    result = (ctypes.c_int32 * (rows * cols * 3))()
    library = ctypes.CDLL(str(snake.library_path()))
    library.mainSnake(values, rows, cols, pairs, len(seeds), result, spacing,
                      ctypes.c_double(pressure))
    contour = np.zeros((rows, cols), dtype=bool)
    for x in range(cols):
        for y in range(rows):
            contour[y, x] = result[(x * rows + y) * 3 + 2] != 0
    return contour


@pytest.fixture
def direct(capfd):
    """direct_call that also returns what the library wrote to fd 1."""

    def call(image, seeds, spacing, pressure):
        capfd.readouterr()
        contour = direct_call(image, seeds, spacing, pressure)
        return contour, capfd.readouterr().out

    return call
