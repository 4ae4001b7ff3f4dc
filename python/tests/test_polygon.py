"""Polygons drawn as the library draws its contour: the library's own contours give
back its pixels and regions exactly."""

import numpy as np
import pytest

import snake
from snake._polygon import draw_polygon, polygon_region
from conftest import SCENES
from photographs import PHOTOGRAPHS


@pytest.mark.parametrize("image, seeds, spacing, pressure", [
    (s.image, s.seeds, s.spacing, s.pressure) for s in SCENES] + [
    (p.load(), p.seeds, 2, -0.3) for p in PHOTOGRAPHS],
    ids=[s.name for s in SCENES] + [p.name for p in PHOTOGRAPHS])
def test_the_library_contour_is_drawn_again_pixel_for_pixel(image, seeds, spacing, pressure):
    outcome = snake.segment_detailed(image, seeds, spacing, pressure)
    np.testing.assert_array_equal(draw_polygon(outcome.points, image.shape), outcome.contour)
    np.testing.assert_array_equal(polygon_region(outcome.points, image.shape), outcome.region)


def test_points_off_the_image_are_clipped_and_unusable_ones_leave_their_sides_out():
    square = [(-2.5, 1.0), (3.9, 1.0), (3.9, 3.0), (-2.5, 3.0)]
    drawn = draw_polygon(square, (5, 4))
    # Truncation toward zero: -2.5 is pixel -2, off the image, and 3.9 is pixel 3.
    assert drawn.astype(int).tolist() == [[0, 0, 0, 0], [1, 1, 1, 1], [0, 0, 0, 1],
                                          [1, 1, 1, 1], [0, 0, 0, 0]]
    with_nan = [(1, 1), (3, 1), (np.nan, 3), (1, 3)]
    # (row, column): the sides from (1, 1) to (3, 1) and from (1, 3) back to (1, 1).
    assert np.argwhere(draw_polygon(with_nan, (5, 5))).tolist() == [[1, 1], [1, 2], [2, 1], [3, 1]]
