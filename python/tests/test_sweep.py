"""snake.sweep: the grid run at once, each setting as its own call gives it, ranked by
stop and then by the edge strength under the contour; on photographs the first one
outlines the object."""

import numpy as np
import pytest

import snake
from snake import _defaults
from conftest import SCENES
from photographs import PHOTOGRAPHS, dice, object_mask


def test_every_setting_is_the_call_of_its_own_and_the_ranking_holds():
    scene = SCENES[0]
    trials = snake.sweep(scene.image, scene.seeds)
    grid = {(s, p) for s in _defaults.SWEEP_SPACINGS for p in _defaults.SWEEP_PRESSURES}
    assert {(t.spacing, t.pressure) for t in trials} == grid and len(trials) == len(grid)
    for trial in trials:
        alone = snake.segment_detailed(scene.image, scene.seeds, trial.spacing, trial.pressure,
                                       mode="classic")
        np.testing.assert_array_equal(trial.points, alone.points)
        np.testing.assert_array_equal(trial.region, alone.region)
        assert (trial.stop, trial.steps, trial.segmentation.solver, trial.segmentation.mode) == (
            alone.stop, alone.steps, "banded", "classic")
        assert trial.seconds > 0
        assert trial.edge_strength == alone.edge_strength > 0
    keys = [trial.rank_key for trial in trials]
    assert keys == sorted(keys)
    assert {trial.stop for trial in trials} >= {"settled", "collapsed"}  # both ends ranked


def test_the_stop_ranks_before_the_edge_strength():
    scene = SCENES[4]  # the inflated tiny square grows past the limit at some settings
    trials = snake.sweep(scene.image, scene.seeds, spacings=(1, 2), pressures=(0.0, 2.0))
    ranks = [{"settled": 0, "step limit": 1}.get(trial.stop, 2) for trial in trials]
    assert ranks == sorted(ranks) and "exceeded" in {trial.stop for trial in trials}


@pytest.mark.parametrize("spacings, pressures, message", [
    ((2, 0), (0.0,), "spacing 0, pressure 0.0: spacing must be at least 1"),
    ((2,), (0.0, float("nan")), "spacing 2, pressure nan: pressure must be finite"),
    ((), (0.0,), "give at least one spacing and one pressure"),
])
def test_a_setting_the_library_would_refuse_raises_before_any_call(spacings, pressures, message):
    scene = SCENES[0]
    with pytest.raises(ValueError, match=message):
        snake.sweep(scene.image, scene.seeds, spacings=spacings, pressures=pressures)


@pytest.mark.parametrize("photo", [p for p in PHOTOGRAPHS if p.name in ("coins", "cell")],
                         ids=lambda p: p.name)
def test_the_first_setting_outlines_the_object_of_a_photograph(photo):
    image = photo.load()
    best = snake.sweep(image, photo.seeds)[0]
    overlap = dice(best.region, object_mask(image, photo.seeds))
    assert best.stop == "settled" and overlap >= 0.93, (best.spacing, best.pressure, overlap)
