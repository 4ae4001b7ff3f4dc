"""Arguments outside the library's limits are refused before the C call, each with
one line naming the limit."""

import numpy as np
import pytest

import snake
from snake import _library

GOOD_IMAGE = np.zeros((20, 30), np.uint8)
GOOD_SEEDS = [(5, 5), (25, 5), (25, 15), (5, 15)]
HUGE_IMAGE = np.broadcast_to(np.zeros(1, np.uint8), (50000, 50000))  # no memory behind it

BAD_CALLS = [
    # (argument changes, error, words of the message)
    (dict(image=GOOD_IMAGE.tolist()), TypeError, "NumPy array"),
    (dict(image=np.zeros(30, np.uint8)), ValueError, "2-D"),
    (dict(image=np.zeros((2, 20, 30), np.uint8)[:, :, :, None]), ValueError, "2-D"),
    (dict(image=np.zeros((20, 30, 3), np.uint8)), ValueError, "single-channel grey"),
    (dict(image=np.zeros((0, 30), np.uint8)), ValueError, "empty"),
    (dict(image=np.zeros((20, 0), np.float32)), ValueError, "empty"),
    (dict(image=HUGE_IMAGE), ValueError, "2500000000 pixels"),
    (dict(image=np.zeros((20, 30), bool)), TypeError, "integers or floats"),
    (dict(image=np.zeros((20, 30), complex)), TypeError, "integers or floats"),
    (dict(image=np.full((20, 30), 256, np.int32)), ValueError, "0 .. 255, found 256 .. 256"),
    (dict(image=np.full((20, 30), -1, np.int8)), ValueError, "0 .. 255, found -1"),
    (dict(image=np.full((20, 30), 255.6)), ValueError, "0 .. 255"),
    (dict(image=np.full((20, 30), np.nan)), ValueError, "not finite"),
    (dict(image=np.full((20, 30), np.inf, np.float32)), ValueError, "not finite"),
    (dict(image=np.linspace(0, 1, 600).reshape(20, 30)), ValueError,
     r"scikit-image's convention\) would be read as black: pass image \* 255"),
    (dict(image=np.zeros((20, 30), np.float32)), ValueError, "scikit-image"),
    (dict(seeds=[(5, 5)]), ValueError, "at least 3 seeds around the object, not 1"),
    (dict(seeds=[(5, 5), (25, 5)]), ValueError, "at least 3 seeds"),
    (dict(seeds=[]), ValueError, "at least 3 seeds around the object, not 0"),
    (dict(seeds=[5, 5, 25, 5, 25, 15]), ValueError, "N x 2"),
    (dict(seeds=[(5, 5, 1), (25, 5, 1)]), ValueError, "N x 2"),
    (dict(seeds=[(5, 5), (25,), (25, 15)]), ValueError, "equal length"),
    (dict(seeds=[(5, 5), (25.5, 5), (25, 15)]), TypeError, "whole numbers"),
    (dict(seeds=[(5, 5), (np.nan, 5), (25, 15)]), TypeError, "whole numbers"),
    (dict(seeds=[("5", "5"), ("25", "5"), ("25", "15")]), TypeError,
     r"seeds must be numbers, a sequence of \(x, y\) pairs"),
    (dict(seeds="40,30 200,28 120,190"), TypeError, "use snake.parse_seeds"),
    (dict(seeds=[(True, False), (False, True), (True, True)]), TypeError, "whole numbers"),
    (dict(seeds=[(5, 5), (2**31, 5), (25, 15)]), ValueError, "32-bit"),
    (dict(seeds=[(5, 5), (5, 5), (25, 15)]), ValueError, "first two seeds must differ"),
    (dict(seeds=[(0, 0), (600000, 0), (0, 1)]), ValueError, "limit of 1048576"),
    (dict(seeds=[(0, 0), (3000, 0), (3000, 3000)], spacing=10, solver="svd"), ValueError,
     "start contour of 1024 points at spacing 10, more than the svd solver's limit of 1000; "
     "use a spacing of at least 11"),
    (dict(seeds=[(0, 0), (300000, 0), (300000, 300000)], spacing=5), ValueError,
     "more than the banded solver's limit of 200000; use a spacing of at least 6"),
    (dict(seeds=[(5, 5), (6, 5), (5, 6)], spacing=9), ValueError,
     "too short to keep a contour point at spacing 9"),
    (dict(spacing=0), ValueError, "at least 1"),
    (dict(spacing=-3), ValueError, "at least 1"),
    (dict(spacing=2**31), ValueError, "32-bit"),
    (dict(spacing=2.5), TypeError, "whole number"),
    (dict(spacing=True), TypeError, "whole number"),
    (dict(pressure=float("nan")), ValueError, "finite"),
    (dict(pressure=-np.inf), ValueError, "finite"),
    (dict(pressure=1e39), ValueError, "at most 3.402823e\\+38 in size"),
    (dict(pressure="0.5"), TypeError, "real number"),
    (dict(pressure=None), TypeError, "real number"),
    (dict(solver="dense"), ValueError, "solver must be one of 'banded', 'svd', not 'dense'"),
]


@pytest.fixture
def no_c_call(monkeypatch):
    """The library's dry run may be asked; the call itself must not be reached."""
    def refuse(*arguments):
        raise AssertionError("the library was reached")
    monkeypatch.setattr(_library.functions(), "mainSnakeWithOptions", refuse)


@pytest.mark.parametrize("segment", [snake.segment, snake.segment_detailed])
@pytest.mark.parametrize("changes, error, message", BAD_CALLS,
                         ids=[f"{next(iter(c))}-{i}" for i, (c, _, _) in enumerate(BAD_CALLS)])
def test_bad_input_raises_before_the_c_call(segment, changes, error, message, no_c_call):
    arguments = dict(image=GOOD_IMAGE, seeds=GOOD_SEEDS, spacing=5, pressure=0.0)
    arguments.update(changes)
    with pytest.raises(error, match=message):
        segment(**arguments)


@pytest.mark.parametrize("changes", [
    dict(image=np.full((20, 30), 254.6)),  # rounds to 255
    dict(image=np.full((20, 30), 255, np.int64)),
    dict(spacing=np.int16(3)),
    dict(pressure=np.float32(-0.5)),
    dict(pressure=2),
    dict(seeds=[(-40, -40), (70, -40), (70, 60)]),  # outside the image is allowed
    dict(seeds=[(5, 5), (25, 5), (5, 5)]),  # three seeds, two of them the same point
    dict(image=np.full((20, 30), 1.5)),  # a float image beyond 0 .. 1 is on 0 .. 255
    dict(pressure=3.4028234663852886e38),
])
@pytest.mark.filterwarnings("ignore::snake.ContourWarning")  # flat images hold no contour
def test_inputs_at_the_limits_are_accepted(changes):
    arguments = dict(image=GOOD_IMAGE, seeds=GOOD_SEEDS, spacing=5, pressure=0.0)
    arguments.update(changes)
    assert snake.segment(**arguments).shape == (20, 30)
