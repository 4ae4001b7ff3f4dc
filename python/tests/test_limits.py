"""The library's dry run of its limits (snakeCheckArguments, which the package asks
before every call) against the verdict of the call itself.

Random seed polygons near each limit go both to the dry run and to a direct call of
mainSnakeWithOptions; the two must agree on every one, with the same number of start
contour points.
"""

import ctypes
import zlib

import numpy as np
import pytest

import snake
from snake import _arguments, _header

TINY = np.zeros((16, 16), np.int32)  # the limits do not depend on the image


def library_verdict(pairs, spacing, pressure=0.0, solver="banded"):
    """(refusal code, start contour points) of a direct call."""
    library = ctypes.CDLL(str(snake.library_path()))
    report = _header.Report(structSize=ctypes.sizeof(_header.Report))
    options = _arguments.options(solver)
    pairs = np.ascontiguousarray(pairs, np.int32)
    result = np.empty(TINY.size * 3, np.int32)
    int_p = ctypes.POINTER(ctypes.c_int32)
    library.mainSnakeWithOptions(
        TINY.ctypes.data_as(int_p), 16, 16, pairs.ctypes.data_as(int_p), len(pairs),
        result.ctypes.data_as(int_p), spacing, ctypes.c_double(pressure),
        ctypes.byref(options), ctypes.byref(report))
    return report.refusal, report.startPointCount


def seed_perimeter(pairs):
    sides = np.roll(pairs, -1, axis=0) - pairs
    return float(np.hypot(sides[:, 0], sides[:, 1]).sum())


def dry_run(pairs, spacing, pressure=0.0, solver="banded"):
    """(refusal code, start contour points) of the library's dry run."""
    check = _arguments.library_check(np.ascontiguousarray(pairs, np.int32), spacing, pressure,
                                     solver, TINY.shape)
    return check.refusal, check.startPointCount


def polygon_near(rng, perimeter, offset=0):
    """A random polygon of 3 to 12 whole-pixel corners whose perimeter is within
    about half a percent of `perimeter`."""
    count = rng.integers(3, 13)
    angles = np.sort(rng.uniform(0, 2 * np.pi, count))
    radii = rng.uniform(0.4, 1.0, count)
    shape = np.column_stack([radii * np.cos(angles), radii * np.sin(angles)])
    scale = perimeter / seed_perimeter(shape) * rng.uniform(0.995, 1.005)
    return (np.rint(shape * scale) + offset).astype(np.int64)


LIMITS = [
    # (case, target perimeter, spacing, solver, coordinates offset)
    ("seed perimeter", _header.MAX_SEED_PERIMETER, 1100, "banded", 0),
    ("svd points, spacing 1", _header.MAX_CONTOUR_POINTS, 1, "svd", 0),
    ("svd points, spacing 2", 2 * _header.MAX_CONTOUR_POINTS, 2, "svd", 0),
    ("svd points, spacing 7", 7 * _header.MAX_CONTOUR_POINTS, 7, "svd", 0),
    # Beyond 2**24 the coordinates round to floats 4 apart, which lengthens the polygon.
    ("svd points beyond float precision", 2.97 * _header.MAX_CONTOUR_POINTS, 3, "svd", 2**25),
    ("banded points, spacing 1", _header.MAX_BANDED_CONTOUR_POINTS, 1, "banded", 0),
    ("banded points, spacing 4", 4 * _header.MAX_BANDED_CONTOUR_POINTS, 4, "banded", 0),
    ("too short, spacing 9", 3.5, 9, "banded", 0),  # whole pixels make most a little longer
    ("too short, spacing 40", 20, 40, "svd", -500),
]


@pytest.mark.parametrize("case, perimeter, spacing, solver, offset", LIMITS,
                         ids=[case[0] for case in LIMITS])
def test_the_dry_run_is_the_calls_verdict_near_each_limit(case, perimeter, spacing, solver,
                                                         offset):
    rng = np.random.default_rng(zlib.crc32(case.encode()))  # the same polygons every run
    verdicts = []
    for _ in range(12 if perimeter > 10**5 else 200):
        pairs = polygon_near(rng, perimeter, offset)
        if (pairs[0] == pairs[1]).all():
            continue
        refusal, points = library_verdict(pairs, spacing, solver=solver)
        checked, counted = dry_run(pairs, spacing, solver=solver)
        assert checked == refusal, pairs.tolist()
        if refusal == _header.REFUSAL_NONE:  # a refused call counts no start points
            assert counted == points, pairs.tolist()
        verdicts.append(refusal)
    assert len(set(verdicts)) == 2, f"{case}: all {set(verdicts)}; the polygons miss the limit"


@pytest.mark.parametrize("pressure, refused", [
    (3.4028234663852886e38, False), (3.4028236e38, True), (-1e39, True), (float("nan"), True),
    (float("inf"), True)])
def test_pressure_beyond_the_float_range_is_refused_as_the_library_refuses_it(pressure, refused):
    pairs = np.array([(2, 2), (12, 2), (12, 12)])
    expected = _header.REFUSAL_PRESSURE if refused else _header.REFUSAL_NONE
    assert library_verdict(pairs, 3, pressure)[0] == expected
    assert dry_run(pairs, 3, pressure)[0] == expected


def test_a_refusal_the_checks_missed_still_raises(monkeypatch):
    """Should the dry run ever let a refused call through, the report's verdict raises
    all the same, with the limit's message."""
    monkeypatch.setattr(_arguments, "check_limits", lambda *arguments: None)
    with pytest.raises(ValueError, match="more than the svd solver's limit of 1000"):
        snake.segment(np.zeros((40, 40), np.uint8), [(0, 0), (3000, 0), (3000, 3000)],
                      spacing=1, solver="svd")
    with pytest.raises(ValueError, match="first two seeds must differ"):
        snake.segment(np.zeros((40, 40), np.uint8), [(5, 5), (5, 5), (30, 30)])
