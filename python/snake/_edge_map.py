"""The library's edge map, computed again in NumPy, and how strongly a contour lies on it.

The library does not export its edge map, so the package computes it with the very
operations of src/conditioning/: the image's mean central-difference gradient
magnitude K (summed in double precision, pixel after pixel in row order), eight
passes of eight-neighbour Perona-Malik diffusion in single precision with the time
step 0.142857, each flux c(d) * d * w with c(d) = 1 / ((d / K)^2 + 1) and the fluxes
summed in the library's order, the result rounded to 8 bits (halves to even), and
then minus the magnitude of its halved central differences. Every step is one IEEE
operation on float32 values, which NumPy rounds as C does, so the values are the
library's bit for bit; python/tests/test_edge_map.py holds them to the library's own
on photographs and synthetic scenes.
"""

import math

import numpy as np

DIFFUSION_TIME_STEP = 0.142857  # src/entry/pipeline.h: this decimal, not 1/7
_MAX_PASSES = 8
_DIAGONAL_WEIGHT = np.float32(1.0 / (math.sqrt(2.0) * math.sqrt(2.0)))
_ONE = np.float32(1.0)
_TWO = np.float32(2.0)


def _padded(field):
    """The field with a frame of its edge values: the library's replicated border."""
    return np.pad(field, 1, mode="edge")


def _gradient_magnitude(grey):
    """The library's gradientMagnitudeMap: minus the length of the halved central
    differences, as float32."""
    values = _padded(grey.astype(np.float32))
    half_x = (values[1:-1, 2:] - values[1:-1, :-2]) / _TWO
    half_y = (values[2:, 1:-1] - values[:-2, 1:-1]) / _TWO
    squared = half_x * half_x + half_y * half_y
    return (-np.sqrt(squared.astype(np.float64))).astype(np.float32)


def _conduction(grey):
    """K: the absolute mean of the gradient magnitude map, summed in order."""
    magnitudes = _gradient_magnitude(grey).astype(np.float64).ravel()
    return abs(float(np.cumsum(magnitudes)[-1]) / magnitudes.size)


def _passes(conduction):
    """The passes the library runs: while K * n^(-1/3) >= K / 2, at most eight."""
    count = 0
    while count < _MAX_PASSES and \
            conduction * math.pow(count + 1, -0.3333333333333333) >= conduction * 0.5:
        count += 1
    return count


def _diffused(grey, conduction):
    """The diffusion's float32 field after its last pass."""
    intensity = grey.astype(np.float32)
    if conduction == 0.0:
        return intensity
    k, time_step = np.float32(conduction), np.float32(DIFFUSION_TIME_STEP)

    def flux(neighbour, centre, weight):
        difference = neighbour - centre
        ratio = difference / k
        conductance = _ONE / (ratio * ratio + _ONE)
        return conductance * difference * weight

    for _ in range(_passes(conduction)):
        p = _padded(intensity)
        centre = p[1:-1, 1:-1]
        above, below = p[:-2, 1:-1], p[2:, 1:-1]
        left, right = p[1:-1, :-2], p[1:-1, 2:]
        total = flux(above, centre, _ONE) + flux(below, centre, _ONE)
        total += flux(right, centre, _ONE)
        total += flux(left, centre, _ONE)
        total += flux(p[2:, 2:], centre, _DIAGONAL_WEIGHT)
        total += flux(p[2:, :-2], centre, _DIAGONAL_WEIGHT)
        total += flux(p[:-2, 2:], centre, _DIAGONAL_WEIGHT)
        total += flux(p[:-2, :-2], centre, _DIAGONAL_WEIGHT)
        intensity = centre + total * time_step
    return intensity


def edge_map(grey):
    """The library's edge map of an 8-bit rows x columns image: float32, 0 where flat,
    most negative on the strongest edges."""
    grey = np.asarray(grey, dtype=np.uint8)
    smoothed = np.clip(np.rint(_diffused(grey, _conduction(grey))), 0, 255).astype(np.uint8)
    return _gradient_magnitude(smoothed)


def sample(field, points):
    """The field at each (x, y) point, interpolated between its four pixels as the
    library's sampleField does (a point off the field reads its nearest edge)."""
    rows, cols = field.shape
    points = np.asarray(points, dtype=np.float32).reshape(-1, 2).astype(np.float64)
    # Not >= 0 (NaN included) reads 0, as the library's clampCoordinate does.
    x = np.minimum(np.where(points[:, 0] >= 0, points[:, 0], 0.0), cols - 1)
    y = np.minimum(np.where(points[:, 1] >= 0, points[:, 1], 0.0), rows - 1)
    x0, y0 = np.floor(x), np.floor(y)
    x1, y1 = np.ceil(x).astype(int), np.ceil(y).astype(int)
    tx, ty = x - x0, y - y0
    x0, y0 = x0.astype(int), y0.astype(int)
    a, b = field[y0, x0].astype(np.float64), field[y1, x0].astype(np.float64)
    c, d = field[y0, x1].astype(np.float64), field[y1, x1].astype(np.float64)
    return (a + tx * (c - a) + ty * (b - a) + tx * ty * (a + d - b - c)).astype(np.float32)


def edge_strength(edges, points):
    """How strongly a contour lies on edges: the mean edge-map magnitude under its
    points (0 for a contour without points)."""
    if len(points) == 0:
        return 0.0
    # Summed in order, in double precision, as snake-cli's sweep sums it.
    return float(-np.cumsum(sample(edges, points), dtype=np.float64)[-1] / len(points))
