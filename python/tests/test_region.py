"""fill_region on contours whose enclosed areas are known."""

from collections import deque

import numpy as np
import pytest

import snake


def outline(rows, cols, top, left, bottom, right):
    """The one-pixel outline of a box, corners included."""
    contour = np.zeros((rows, cols), bool)
    contour[top:bottom + 1, [left, right]] = True
    contour[[top, bottom], left:right + 1] = True
    return contour


def diamond(rows, cols, cy, cx, radius):
    """The 8-connected outline |x - cx| + |y - cy| == radius: diagonal steps only."""
    y, x = np.mgrid[:rows, :cols]
    return np.abs(x - cx) + np.abs(y - cy) == radius


def box(rows, cols, top, left, bottom, right):
    region = np.zeros((rows, cols), bool)
    region[top:bottom + 1, left:right + 1] = True
    return region


def flood_reference(contour):
    """Breadth-first flood of the outside, one pixel at a time."""
    rows, cols = contour.shape
    outside = np.zeros((rows + 2, cols + 2), bool)
    free = np.ones_like(outside)
    free[1:-1, 1:-1] = ~contour
    queue = deque([(0, 0)])
    outside[0, 0] = True
    while queue:
        y, x = queue.popleft()
        for ny, nx in ((y - 1, x), (y + 1, x), (y, x - 1), (y, x + 1)):
            if 0 <= ny < rows + 2 and 0 <= nx < cols + 2 and free[ny, nx] and not outside[ny, nx]:
                outside[ny, nx] = True
                queue.append((ny, nx))
    return ~outside[1:-1, 1:-1]


@pytest.mark.parametrize("contour, region", [
    pytest.param(outline(20, 20, 3, 4, 12, 13), box(20, 20, 3, 4, 12, 13), id="square, 100"),
    pytest.param(outline(10, 15, 0, 0, 9, 14), np.ones((10, 15), bool), id="along the whole border"),
    pytest.param(outline(12, 20, 0, 6, 7, 19), box(12, 20, 0, 6, 7, 19), id="touching two borders"),
    pytest.param(outline(1, 8, 0, 0, 0, 7), np.ones((1, 8), bool), id="one row"),
    pytest.param(diamond(21, 21, 10, 10, 6), diamond(21, 21, 10, 10, 6)
                 | (np.add.outer(np.abs(np.arange(21) - 10), np.abs(np.arange(21) - 10)) < 6),
                 id="diagonal diamond"),
    pytest.param(np.zeros((30, 40), bool), np.zeros((30, 40), bool), id="empty"),
])
def test_fill_gives_the_enclosed_pixels(contour, region):
    filled = snake.fill_region(contour)
    assert filled.dtype == np.bool_ and filled.shape == contour.shape
    np.testing.assert_array_equal(filled, region)


def test_known_areas():
    assert snake.fill_region(outline(20, 20, 3, 4, 12, 13)).sum() == 100
    assert snake.fill_region(diamond(21, 21, 10, 10, 6)).sum() == 2 * 6 * 6 + 2 * 6 + 1


def test_open_contour_encloses_only_itself():
    contour = outline(20, 20, 3, 4, 12, 13)
    contour[12, 8] = False  # a gap in the bottom side
    np.testing.assert_array_equal(snake.fill_region(contour), contour)


def test_separate_and_nested_contours():
    contour = outline(30, 40, 2, 2, 12, 12) | outline(30, 40, 15, 20, 27, 37) \
        | outline(30, 40, 18, 24, 22, 30)
    expected = box(30, 40, 2, 2, 12, 12) | box(30, 40, 15, 20, 27, 37)
    np.testing.assert_array_equal(snake.fill_region(contour), expected)


@pytest.mark.parametrize("seed", range(6))
def test_random_masks_match_a_pixel_by_pixel_flood(seed):
    rng = np.random.default_rng(seed)
    rows, cols = rng.integers(1, 40, size=2)
    contour = rng.random((rows, cols)) < rng.uniform(0.2, 0.6)
    np.testing.assert_array_equal(snake.fill_region(contour), flood_reference(contour))


@pytest.mark.parametrize("contour", [
    np.where(outline(9, 9, 1, 1, 7, 7), 255, 0).astype(np.uint8),
    outline(9, 9, 1, 1, 7, 7).astype(np.float32),
    np.asfortranarray(outline(9, 9, 1, 1, 7, 7)),
])
def test_nonzero_values_are_the_contour(contour):
    np.testing.assert_array_equal(snake.fill_region(contour), box(9, 9, 1, 1, 7, 7))


def test_contour_must_be_2d():
    with pytest.raises(ValueError, match="2-D"):
        snake.fill_region(np.zeros((4, 4, 3), bool))
