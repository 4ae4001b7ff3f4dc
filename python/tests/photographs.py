"""scikit-image's sample photographs (Debian's python3-skimage ships them), read as a
user would, each with a seed polygon placed loosely around one object: the tests of
the sweep and the edge map and the benchmark that draws docs/sweep-photographs.png
share them."""

import math
from typing import Callable, NamedTuple

import numpy as np
import pytest

skimage_data = pytest.importorskip(
    "skimage.data", reason="python3-skimage is not installed (./run.sh test installs it)")
from skimage.color import rgb2gray  # noqa: E402
from skimage.util import img_as_ubyte  # noqa: E402


def ring(cx, cy, radius, corners=8):
    """A polygon of `corners` seeds on a circle, clockwise on the screen."""
    return tuple((round(cx + radius * math.cos(2 * math.pi * k / corners)),
                  round(cy + radius * math.sin(2 * math.pi * k / corners)))
                 for k in range(corners))


class Photograph(NamedTuple):
    name: str
    load: Callable  # () -> uint8 rows x columns
    seeds: tuple
    target: str  # what the seeds are around


PHOTOGRAPHS = [
    Photograph("coins", skimage_data.coins, ring(155, 50, 36), "a plain coin"),
    Photograph("camera", skimage_data.camera,
               ((150, 60), (215, 50), (275, 75), (285, 130), (255, 180), (195, 185),
                (150, 150), (140, 100)), "the cameraman's head"),
    Photograph("astronaut", lambda: img_as_ubyte(rgb2gray(skimage_data.astronaut())),
               ((170, 55), (230, 45), (285, 60), (292, 120), (265, 178), (225, 188),
                (180, 172), (160, 115)), "the astronaut's face"),
    Photograph("cell", skimage_data.cell, ring(428, 372, 95), "the cell"),
]
MOON = skimage_data.moon


def object_mask(image, seeds):
    """The bright object at the middle of the seed polygon, by Otsu's threshold: the
    outline of a coin or of the cell to hold a contour to."""
    from scipy import ndimage
    from skimage.filters import threshold_otsu

    centre = np.mean(seeds, axis=0).astype(int)
    labels, _ = ndimage.label(image > threshold_otsu(image))
    return ndimage.binary_fill_holes(labels == labels[centre[1], centre[0]])


def dice(a, b):
    return 2 * np.count_nonzero(a & b) / (np.count_nonzero(a) + np.count_nonzero(b))
