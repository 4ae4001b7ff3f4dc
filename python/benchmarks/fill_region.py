"""Times fill_region on 2048 x 2048 contours: python3 benchmarks/fill_region.py"""

import sys
import timeit
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import snake  # noqa: E402

SIZE = 2048


def circle():
    y, x = np.mgrid[:SIZE, :SIZE]
    radius = np.hypot(x - 1000, y - 1030)
    return (radius >= 800) & (radius < 801.5)


def star():
    """A closed outline with twelve deep notches, so the outside winds into them."""
    y, x = np.mgrid[:SIZE, :SIZE]
    angle = np.arctan2(y - SIZE / 2, x - SIZE / 2)
    boundary = 600 + 380 * np.cos(12 * angle)
    inside = np.hypot(x - SIZE / 2, y - SIZE / 2) <= boundary
    return inside & ~(np.roll(inside, 1, 0) & np.roll(inside, -1, 0)
                      & np.roll(inside, 1, 1) & np.roll(inside, -1, 1))


def main():
    for name, contour in (("empty", np.zeros((SIZE, SIZE), bool)), ("circle", circle()),
                          ("star", star())):
        seconds = min(timeit.repeat(lambda: snake.fill_region(contour), number=1, repeat=5))
        print(f"{name:8s} {seconds * 1000:7.1f} ms")


if __name__ == "__main__":
    main()
