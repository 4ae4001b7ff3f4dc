"""segment and segment_detailed against direct calls of the C library, and what a call
reports besides its pixels: the polygon, the stop, the steps and the live steps."""

import signal
import subprocess
import sys
import textwrap
import threading
import traceback
import warnings
from pathlib import Path

import numpy as np
import pytest

import snake
from conftest import SCENES


def dice(a, b):
    total = a.sum() + b.sum()
    return 1.0 if total == 0 else 2 * (a & b).sum() / total


def test_svd_gives_exactly_the_buffer_of_a_direct_main_snake_call(scene, direct):
    expected, written = direct(scene.image, scene.seeds, scene.spacing, scene.pressure)
    outcome = snake.segment_detailed(scene.image, scene.seeds, scene.spacing, scene.pressure,
                                     solver="svd", mode="classic")
    assert outcome.contour.dtype == np.bool_ and outcome.contour.shape == scene.image.shape
    np.testing.assert_array_equal(outcome.contour, expected)
    # The diagnostic that the report gives is the line mainSnake writes.
    lines = written.splitlines()
    assert outcome.diagnostic == (lines[1] if len(lines) > 1 else None)


def test_banded_agrees_with_svd_by_region_and_stop(scene):
    arguments = (scene.image, scene.seeds, scene.spacing, scene.pressure)
    banded = snake.segment_detailed(*arguments, mode="classic")
    svd = snake.segment_detailed(*arguments, solver="svd", mode="classic")
    assert banded.solver == "banded" and svd.solver == "svd"
    assert banded.stop == svd.stop
    assert dice(banded.region, svd.region) >= 0.99
    with warnings.catch_warnings(record=True) as warned:
        warnings.simplefilter("always")
        np.testing.assert_array_equal(snake.segment(*arguments, mode="classic"),
                                      banded.contour)  # same bits
    # segment warns of a collapse or a runaway and of its doubts, which its contour alone
    # would not tell.
    assert [(w.category, str(w.message), w.filename) for w in warned] == [
        (snake.ContourWarning, advice, __file__) for advice in banded.warnings]


def test_scenes_cover_the_stops_and_their_lines():
    outcomes = [snake.segment_detailed(s.image, s.seeds, s.spacing, s.pressure, mode="classic")
                for s in SCENES]
    # The stop's own warning comes first; a runaway may also lie on the border.
    assert {(o.stop, o.diagnostic, o.warnings[0] if o.warnings else None) for o in outcomes} == {
        ("settled", None, None),
        ("collapsed", "the contour collapsed to itself",
         "the contour collapsed: try a pressure nearer 0 or positive, a smaller spacing, "
         "or seeds closer to the object"),
        ("exceeded", "exceeded 5*initialSnakePoints",
         "the contour grew past its limit of 5 times its start points: try a pressure "
         "nearer 0 or negative")}


def test_points_are_the_drawn_polygon_and_the_geojson_ring(scene):
    outcome = snake.segment_detailed(scene.image, scene.seeds, scene.spacing, scene.pressure)
    points = outcome.points
    assert points.dtype == np.float32 and points.ndim == 2 and points.shape[1] == 2
    assert outcome.steps >= 1
    rows, cols = scene.image.shape
    assert ((points >= 0) & (points <= [cols - 1, rows - 1])).all()
    # Drawing truncates, and marks the pixel a side starts on unless the side ends on it.
    pixels = points.astype(int)
    starts = pixels[(pixels != np.roll(pixels, -1, axis=0)).any(axis=1)]
    assert outcome.contour[starts[:, 1], starts[:, 0]].all()
    feature = outcome.geojson()
    assert feature["type"] == "Feature" and feature["geometry"]["type"] == "Polygon"
    (ring,) = feature["geometry"]["coordinates"]
    assert ring[0] == ring[-1] and len(ring) == len(points) + 1
    np.testing.assert_array_equal(np.array(ring[:-1], np.float32), points)
    assert feature["properties"] == {"stop": outcome.stop, "steps": outcome.steps,
                                     "spacing": scene.spacing, "pressure": scene.pressure,
                                     "solver": "banded", "mode": "region"}


def test_the_region_force_is_the_default_and_classic_is_chosen_by_name():
    scene = SCENES[0]
    arguments = (scene.image, scene.seeds, scene.spacing, scene.pressure)
    default = snake.segment_detailed(*arguments)
    region = snake.segment_detailed(*arguments, mode="region")
    classic = snake.segment_detailed(*arguments, mode="classic")
    assert (default.mode, region.mode, classic.mode) == ("region", "region", "classic")
    np.testing.assert_array_equal(default.contour, region.contour)
    assert (default.separation, default.stop) == (region.separation, region.stop)
    truth = scene.image > 115
    assert dice(region.region, truth) >= 0.9 and dice(classic.region, truth) >= 0.9
    assert 0.5 < region.separation <= 1 and region.warnings == []
    with pytest.raises(ValueError, match="mode must be one of 'region', 'classic', not 'snake'"):
        snake.segment_detailed(*arguments, mode="snake")


def test_a_doubtful_outline_says_so_in_the_librarys_words():
    flat = np.full((40, 50), 90, np.uint8)
    outcome = snake.segment_detailed(flat, [(5, 5), (45, 5), (45, 35), (5, 35)], mode="region")
    assert outcome.separation < 0.1
    assert any("hardly differ" in advice and "try" in advice for advice in outcome.warnings)


def test_a_call_writes_nothing_to_standard_output(capfd):
    scene = SCENES[3]  # one whose evolution has a line to tell
    print("before", end=" ")
    outcome = snake.segment_detailed(scene.image, scene.seeds, scene.spacing, scene.pressure,
                                     solver="svd")
    print("after")
    assert outcome.diagnostic is not None
    assert capfd.readouterr().out == "before after\n"


def test_on_step_sees_every_step_and_the_last_is_the_result(scene):
    seen = []
    outcome = snake.segment_detailed(scene.image, scene.seeds, scene.spacing, scene.pressure,
                                     on_step=lambda step, points: seen.append((step, points)))
    assert [step for step, _ in seen] == list(range(1, outcome.steps + 1))
    assert all(points.dtype == np.float32 and points.shape[1] == 2 for _, points in seen)
    np.testing.assert_array_equal(seen[-1][1], outcome.points)


def test_on_step_returning_true_cancels_there():
    scene = SCENES[1]
    seen = []

    def stop_at_third(step, points):
        seen.append(points)
        return step == 3

    outcome = snake.segment_detailed(scene.image, scene.seeds, scene.spacing, scene.pressure,
                                     on_step=stop_at_third)
    assert (outcome.stop, outcome.steps, outcome.diagnostic) == ("cancelled", 3, None)
    np.testing.assert_array_equal(outcome.points, seen[-1])


def test_an_exception_in_on_step_cancels_and_is_raised_with_its_traceback():
    scene = SCENES[1]
    steps = []

    def fail_at_second(step, points):
        steps.append(step)
        if step == 2:
            raise LookupError("from the callback")

    with pytest.raises(LookupError, match="from the callback") as raised:
        snake.segment_detailed(scene.image, scene.seeds, scene.spacing, scene.pressure,
                               on_step=fail_at_second)
    assert steps == [1, 2]
    assert "fail_at_second" in "".join(traceback.format_tb(raised.value.__traceback__))
    # The library is left as it was: the next call is a plain one.
    assert snake.segment_detailed(scene.image, scene.seeds, scene.spacing,
                                  scene.pressure).stop == "settled"


def test_ctrl_c_cancels_within_one_step_and_raises_keyboard_interrupt():
    """The child waits in its first step's callback until the signal has been sent;
    the step after must not be handed on, and segment must raise KeyboardInterrupt."""
    script = textwrap.dedent("""
        import sys
        sys.path.insert(0, sys.argv[1])
        import snake
        from conftest import SCENES
        scene = SCENES[1]
        def watch(step, points):
            print("step", step, flush=True)
            if step == 1:
                sys.stdin.readline()  # given once the signal is on its way
        try:
            snake.segment_detailed(scene.image, scene.seeds, scene.spacing, scene.pressure,
                                   on_step=watch)
        except KeyboardInterrupt:
            print("interrupted", flush=True)
    """)
    tests = Path(__file__).resolve().parent
    child = subprocess.Popen([sys.executable, "-c", script, str(tests)], cwd=tests.parent,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "step 1\n"
        child.send_signal(signal.SIGINT)
        child.stdin.write("go\n")
        child.stdin.flush()
        rest = child.stdout.read()
    finally:
        child.kill()
        child.wait()
    assert rest == "interrupted\n"


def test_eight_threads_give_the_serial_results():
    """Calls run in parallel now (benchmarks/threads.py times it); each must still
    get exactly its own serial result."""
    calls = [SCENES[k % 3] for k in range(8 * 8)]
    expected = {s.name: snake.segment(s.image, s.seeds, s.spacing, s.pressure) for s in SCENES[:3]}
    mismatches, failures = [], []
    start = threading.Barrier(8)

    def run(first):
        try:
            start.wait()
            for s in calls[first::8]:
                if not np.array_equal(snake.segment(s.image, s.seeds, s.spacing, s.pressure),
                                      expected[s.name]):
                    mismatches.append(s.name)
        except Exception as error:  # reported below, a thread cannot fail the test itself
            failures.append(error)

    threads = [threading.Thread(target=run, args=(t,)) for t in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert (failures, mismatches) == ([], [])


def test_image_is_handed_over_column_major():
    # Two rows, three columns: the library must read 0, 1, 2, 3, 4, 5.
    from snake import _arguments
    import ctypes
    values = _arguments.column_major_image(np.array([[0, 2, 4], [1, 3, 5]], dtype=np.int16))
    memory = np.ctypeslib.as_array(values.ctypes.data_as(ctypes.POINTER(ctypes.c_int32)), (6,))
    assert memory.tolist() == [0, 1, 2, 3, 4, 5]


@pytest.mark.parametrize("convert", [
    pytest.param(lambda a: a.astype(np.int64), id="int64"),
    pytest.param(lambda a: a.astype(np.uint16), id="uint16"),
    pytest.param(lambda a: a.astype(np.float32), id="float32"),
    pytest.param(lambda a: a + np.where(a % 2 == 0, 0.5, 0.4), id="float64 rounded half to even"),
    pytest.param(lambda a: np.asfortranarray(a), id="Fortran-ordered"),
    pytest.param(lambda a: np.pad(a, 1)[1:-1, 1:-1], id="non-contiguous view"),
])
def test_other_dtypes_and_layouts_give_the_uint8_result(convert):
    scene = SCENES[1]
    expected = snake.segment(scene.image, scene.seeds, scene.spacing, scene.pressure)
    contour = snake.segment(convert(scene.image), scene.seeds, scene.spacing, scene.pressure)
    np.testing.assert_array_equal(contour, expected)


@pytest.mark.parametrize("seeds", [
    pytest.param(lambda s: np.array(s, dtype=np.int64), id="N x 2 int64"),
    pytest.param(lambda s: np.array(s, dtype=np.uint32), id="N x 2 uint32"),
    pytest.param(lambda s: [list(p) for p in s], id="lists"),
    pytest.param(lambda s: np.array(s, dtype=float), id="whole floats"),
])
def test_seed_forms_give_the_same_result(seeds):
    scene = SCENES[0]
    expected = snake.segment(scene.image, scene.seeds, scene.spacing, scene.pressure)
    contour = snake.segment(scene.image, seeds(scene.seeds), scene.spacing, scene.pressure)
    np.testing.assert_array_equal(contour, expected)
