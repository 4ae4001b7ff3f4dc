"""segment and segment_detailed against direct calls of the C library."""

import threading

import numpy as np
import pytest

import snake
from conftest import SCENES


def test_contour_equals_the_buffer_of_a_direct_call(scene, direct):
    expected, _ = direct(scene.image, scene.seeds, scene.spacing, scene.pressure)
    contour = snake.segment(scene.image, scene.seeds, scene.spacing, scene.pressure)
    assert contour.dtype == np.bool_ and contour.shape == scene.image.shape
    np.testing.assert_array_equal(contour, expected)


@pytest.mark.parametrize("name", ["wide ellipse", "tall ellipse"])
def test_non_square_scenes_give_a_contour_around_the_object(name, direct):
    scene = next(s for s in SCENES if s.name == name)
    expected, _ = direct(scene.image, scene.seeds, scene.spacing, scene.pressure)
    contour = snake.segment(scene.image, scene.seeds, scene.spacing, scene.pressure)
    np.testing.assert_array_equal(contour, expected)
    ys, xs = np.nonzero(contour)
    seeds = np.array(scene.seeds)
    assert len(xs) > 20
    # x is the column and y the row, for the seeds as for the result.
    assert seeds[:, 0].min() <= xs.mean() <= seeds[:, 0].max()
    assert seeds[:, 1].min() <= ys.mean() <= seeds[:, 1].max()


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


def test_diagnostic_is_the_line_a_direct_call_writes(scene, direct, capfd):
    _, written = direct(scene.image, scene.seeds, scene.spacing, scene.pressure)
    lines = written.splitlines()
    assert lines[0] == "a1"
    outcome = snake.segment_detailed(scene.image, scene.seeds, scene.spacing, scene.pressure)
    assert outcome.diagnostic == (lines[1] if len(lines) > 1 else None)
    assert capfd.readouterr().out == ""
    np.testing.assert_array_equal(outcome.contour,
                                  snake.segment(scene.image, scene.seeds, scene.spacing,
                                                scene.pressure))
    np.testing.assert_array_equal(outcome.region, snake.fill_region(outcome.contour))


def test_some_scene_makes_the_evolution_report(direct):
    reported = [direct(s.image, s.seeds, s.spacing, s.pressure)[1] != "a1\n" for s in SCENES]
    assert any(reported), "no scene exercises the diagnostic capture"


def test_plain_segment_leaves_standard_output_to_the_library(direct, capfd):
    scene = SCENES[3]
    _, written = direct(scene.image, scene.seeds, scene.spacing, scene.pressure)
    print("before", end=" ")
    snake.segment(scene.image, scene.seeds, scene.spacing, scene.pressure)
    print("after")
    assert capfd.readouterr().out == "before " + written + "after\n"


def test_detailed_segment_keeps_the_hosts_output_in_order(capfd):
    scene = SCENES[3]
    print("before", end=" ")
    snake.segment_detailed(scene.image, scene.seeds, scene.spacing, scene.pressure)
    print("after")
    assert capfd.readouterr().out == "before after\n"


@pytest.mark.parametrize("captured, diagnostic, foreign", [
    ("a1\n", None, ""),
    ("a1\nthe contour collapsed to itself\n", "the contour collapsed to itself", ""),
    ("a1\nexceeded 5*initialSnakePoints\n", "exceeded 5*initialSnakePoints", ""),
    ("progress 10%\na1\nthe contour collapsed to itself\na1\n", "the contour collapsed to itself",
     "progress 10%\na1\n"),
    ("a1\nexceeded 5*initialSnakePoints\nthe contour collapsed to itself\n",
     "exceeded 5*initialSnakePoints", "the contour collapsed to itself\n"),
])
def test_captured_text_splits_into_the_library_lines_and_the_rest(captured, diagnostic, foreign):
    from snake import _stdout
    assert _stdout.split_library_output(captured) == (diagnostic, foreign)


def test_concurrent_calls_get_their_own_diagnostic(direct):
    """Plain calls that report run beside capturing calls that do not: no capture may
    pick up another call's line."""
    quiet = SCENES[0]
    loud = SCENES[3]
    assert direct(quiet.image, quiet.seeds, quiet.spacing, quiet.pressure)[1] == "a1\n"
    assert direct(loud.image, loud.seeds, loud.spacing, loud.pressure)[1] != "a1\n"
    diagnostics, failures = [], []

    def capture():
        try:
            for _ in range(4):
                diagnostics.append(snake.segment_detailed(quiet.image, quiet.seeds,
                                                          quiet.spacing, quiet.pressure).diagnostic)
        except Exception as error:  # reported below, a thread cannot fail the test itself
            failures.append(error)

    def plain():
        try:
            for _ in range(12):
                snake.segment(loud.image, loud.seeds, loud.spacing, loud.pressure)
        except Exception as error:
            failures.append(error)

    threads = [threading.Thread(target=f) for f in (capture, plain, capture, plain, plain)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
    assert diagnostics == [None] * 8

