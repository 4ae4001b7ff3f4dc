"""The quality benchmark's cases: a truth to measure against and seeds a user would place."""

import sys
from pathlib import Path

import numpy as np
import pytest

pytest.importorskip("skimage.data",
                    reason="python3-skimage is not installed (./run.sh test installs it)")
sys.path.append(str(Path(__file__).resolve().parents[1] / "benchmarks"))
import quality_cases  # noqa: E402


@pytest.fixture(scope="module")
def cases():
    return quality_cases.build_cases()


def inside(polygon, points):
    """Whether each (x, y) point lies strictly inside the closed polygon (even-odd rule;
    a point on an edge may go either way)."""
    corners = np.asarray(polygon, float)
    x, y = np.asarray(points, float).T[:, :, None]
    (x0, y0), (x1, y1) = corners.T[:, None, :], np.roll(corners, -1, axis=0).T[:, None, :]
    crosses = (y0 > y) != (y1 > y)
    with np.errstate(divide="ignore", invalid="ignore"):
        at = x0 + (y - y0) * (x1 - x0) / (y1 - y0)
    return (np.count_nonzero(crosses & (x < at), axis=1) % 2) == 1


def signed_area(polygon):
    x, y = np.asarray(polygon, float).T
    return 0.5 * float(np.sum(x * np.roll(y, -1) - np.roll(x, -1) * y))


def test_every_object_has_one_truth_inside_its_image_and_a_size_in_range(cases):
    from scipy import ndimage
    scenes = {id(case.scene): case.scene for case in cases}.values()
    assert len(scenes) == 30
    for scene in scenes:
        assert scene.image.dtype == np.uint8 and scene.image.ndim == 2, scene.name
        assert scene.truth.shape == scene.image.shape, scene.name
        # Off the image's edge, so that an outline can enclose it, and in one piece.
        assert not (scene.truth[[0, -1], :].any() or scene.truth[:, [0, -1]].any()), scene.name
        assert ndimage.label(scene.truth, structure=np.ones((3, 3)))[1] == 1, scene.name
        assert 15 <= scene.size <= 400, scene.name


def test_seeds_enclose_the_truth_tight_within_loose(cases):
    by_scene = {}
    for case in cases:
        by_scene.setdefault(id(case.scene), {})[case.fit] = case
    for pair in by_scene.values():
        tight, loose = pair["tight"], pair["loose"]
        ys, xs = np.nonzero(tight.truth)
        truth_points = np.column_stack([xs, ys])
        for case in (tight, loose):
            assert len(case.seeds) == quality_cases.SEED_POINTS, case.key
            assert all(isinstance(v, int) for point in case.seeds for v in point), case.key
            assert inside(case.seeds, truth_points).all(), case.key
            # Clockwise on the screen (y down): positive area in image coordinates.
            assert signed_area(case.seeds) > 0, case.key
        assert inside(loose.seeds, np.asarray(tight.seeds)).all(), tight.key
        assert signed_area(loose.seeds) > 1.2 * signed_area(tight.seeds), tight.key


def test_the_cases_are_the_same_when_built_again_or_in_part(cases):
    again = quality_cases.build_cases(["coins-half", "objects"])
    before = {case.key: case for case in cases}
    assert again and all(case.key in before for case in again)
    for case in again:
        assert case.seeds == before[case.key].seeds, case.key
        assert np.array_equal(case.truth, before[case.key].truth), case.key
        assert np.array_equal(case.image, before[case.key].image), case.key
    assert len(before) == len(cases)


def test_an_unknown_family_is_refused_by_name():
    with pytest.raises(ValueError, match="unknown families: horses"):
        quality_cases.build_cases(["coins", "horses"])
