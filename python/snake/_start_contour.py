"""How many points the library's start contour gets from a seed polygon, bit for bit.

The library refuses a call whose start contour is empty or has more points than its
solver takes. That count comes from the seeds alone: the polygon densified at 10
pixels (whole-pixel points, truncated toward zero), then its arc length summed in
single precision and cut at the spacing. Done here the same way, so that the
package can refuse such a call with its own message before it decodes or sends an
image; tests hold it against the library's verdict.
"""

from array import array

import numpy as np

_SEED_SPACING = 10.0
_SKIPPED_SIDE = np.ceil(_SEED_SPACING * 3.0 * 0.5)  # sides this short get no points


def densified_points(pairs):
    """The densified polygon's points, int64 N x 2, in the library's order."""
    start = pairs.astype(np.int64)
    end = np.roll(start, -1, axis=0)
    difference = (end - start).astype(np.float64)  # exact: sides are checked short first
    distance = np.sqrt(difference[:, 0] * difference[:, 0]
                       + difference[:, 1] * difference[:, 1])
    parts = np.trunc(distance / _SEED_SPACING)
    parts[distance - _SEED_SPACING * parts == 0.0] -= 1
    parts[distance <= _SKIPPED_SIDE] = 0
    inserted = np.where(parts >= 2, parts - 1, 0).astype(np.int64)
    # Each seed, then the points inserted on the side that leaves it.
    side = np.repeat(np.arange(len(start)), inserted + 1)
    offset = np.arange(len(side)) - np.repeat(np.cumsum(inserted + 1) - (inserted + 1),
                                              inserted + 1)
    safe_parts = np.where(parts > 0, parts, 1)
    step = difference / safe_parts[:, None]
    points = start[side].astype(np.float64) + offset[:, None].astype(np.float64) * step[side]
    return np.trunc(points).astype(np.int64)


def _arc_length(points):
    """The closed polygon's length as the library sums it: float coordinates, steps
    rounded to float, each running total rounded to float."""
    closed = np.vstack([points, points[:1]]).astype(np.float32).astype(np.float64)
    steps = np.diff(closed, axis=0).astype(np.float32).astype(np.float64)
    sides = np.sqrt(steps[:, 0] * steps[:, 0] + steps[:, 1] * steps[:, 1])
    total = array("f", [0.0])
    for length in sides.tolist():
        total[0] = total[0] + length
    return total[0]


def start_point_count(pairs, spacing):
    """The number of points of the start contour at this spacing (0: none kept)."""
    length = _arc_length(densified_points(pairs))
    samples = int(np.floor(length / spacing)) + 1
    last_position = float(np.float32((samples - 1) * spacing))
    return samples - (0 if spacing // 2 <= length - last_position else 1)
