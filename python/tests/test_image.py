"""snake.Image: an image prepared once gives exactly the segmentations of whole calls,
from any number of threads at once, and its memory goes when it is closed or
collected. The page server keeps the prepared images of the files it was sent."""

import base64
import gc
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import snake
from snake._web import images as web_images
from snake._web.prepared import PreparedImages
from conftest import SCENES
from web_server import encoded_file


def same_segmentation(got, expected):
    np.testing.assert_array_equal(got.contour, expected.contour)
    np.testing.assert_array_equal(got.points, expected.points)
    assert (got.stop, got.steps, got.edge_strength, got.spacing, got.pressure, got.solver,
            got.mode, got.separation, got.warnings) == (
        expected.stop, expected.steps, expected.edge_strength, expected.spacing,
        expected.pressure, expected.solver, expected.mode, expected.separation,
        expected.warnings)


@pytest.mark.parametrize("solver, mode", [("banded", "region"), ("banded", "classic"),
                                          ("svd", "classic")])
@pytest.mark.parametrize("scene", SCENES, ids=[scene.name for scene in SCENES])
def test_a_segmentation_on_the_image_is_the_whole_calls(scene, solver, mode):
    steps_whole, steps_prepared = [], []
    expected = snake.segment_detailed(scene.image, scene.seeds, scene.spacing, scene.pressure,
                                      solver=solver, mode=mode,
                                      on_step=lambda step, points: steps_whole.append(points))
    with snake.Image(scene.image) as image:
        got = image.segment(scene.seeds, scene.spacing, scene.pressure, solver=solver, mode=mode,
                            on_step=lambda step, points: steps_prepared.append(points))
        same_segmentation(got, expected)
        np.testing.assert_array_equal(got.region, expected.region)
        assert len(steps_prepared) == len(steps_whole)
        for a, b in zip(steps_prepared, steps_whole):
            np.testing.assert_array_equal(a, b)


def test_threads_segmenting_on_one_image_get_the_serial_results():
    scene = SCENES[0]
    settings = [(spacing, pressure) for spacing in (2, 3, 5) for pressure in (-0.3, 0.0, 0.1)]
    with snake.Image(scene.image) as image:
        serial = [image.segment(scene.seeds, *setting) for setting in settings]
        with ThreadPoolExecutor(max_workers=len(settings)) as pool:
            for _ in range(3):
                together = list(pool.map(lambda s: image.segment(scene.seeds, *s), settings))
                for got, expected in zip(together, serial):
                    same_segmentation(got, expected)


def test_the_image_is_copied_and_its_memory_said_and_released():
    array = SCENES[0].image.copy()
    image = snake.Image(array)
    expected = image.segment(SCENES[0].seeds)
    array[:] = 0  # the caller's array is not kept
    same_segmentation(image.segment(SCENES[0].seeds), expected)
    assert image.nbytes == 20 * array.size
    assert image.shape == array.shape and "bytes" in repr(image)
    release = image._release
    del image
    gc.collect()
    assert not release.alive, "a collected Image keeps the library's memory"

    with snake.Image(array) as closing:
        pass
    assert closing.closed and closing.nbytes == 0
    with pytest.raises(ValueError, match="closed"):
        closing.segment(SCENES[0].seeds)
    closing.close()  # again: nothing happens


def test_closing_waits_for_the_segmentations_running():
    """The library's memory must outlive every segmentation on it: close() during one
    waits, and the segmentation ends as it would have."""
    scene = SCENES[0]
    expected = snake.segment_detailed(scene.image, scene.seeds, 1, 0.0)
    image = snake.Image(scene.image)
    started, finished = threading.Event(), []

    def slow_step(step, points):
        started.set()
        time.sleep(0.002)
        return False

    worker = threading.Thread(target=lambda: finished.append(
        image.segment(scene.seeds, 1, 0.0, on_step=slow_step)))
    worker.start()
    started.wait(10)
    image.close()
    assert image.closed
    worker.join()
    same_segmentation(finished[0], expected)


@pytest.mark.parametrize("array, error, message", [
    (np.zeros((0, 5), np.uint8), ValueError, "empty"),
    (np.zeros((4, 4, 3), np.uint8), ValueError, "single-channel"),
    ([[1, 2], [3, 4]], TypeError, "NumPy array"),
])
def test_a_bad_image_is_refused_before_the_library(array, error, message):
    with pytest.raises(error, match=message):
        snake.Image(array)


@pytest.mark.parametrize("changes, message", [
    (dict(seeds=[(5, 5), (5, 5), (30, 30)]), "first two seeds must differ, both are \\(5, 5\\)"),
    (dict(spacing=0), "spacing must be at least 1, not 0"),
    (dict(seeds=[(0, 0), (3000, 0), (3000, 3000)], spacing=1, solver="svd"),
     "more than the svd solver's limit of 1000; use a spacing of at least 11"),
])
def test_refusals_on_the_image_are_the_whole_calls(changes, message):
    scene = SCENES[0]
    arguments = dict(seeds=scene.seeds, spacing=3, pressure=0.0, solver="banded")
    arguments.update(changes)
    seeds = arguments.pop("seeds")
    with snake.Image(scene.image) as image, pytest.raises(ValueError, match=message):
        image.segment(seeds, **arguments)
    with pytest.raises(ValueError, match=message):
        snake.segment_detailed(scene.image, seeds, **arguments)


def test_the_page_server_prepares_each_file_once_and_keeps_a_budget(monkeypatch):
    decoded = []
    decode = web_images.decode_grey
    monkeypatch.setattr(web_images, "decode_grey", lambda data: decoded.append(1) or decode(data))
    image = SCENES[0].image
    files = [base64.b64decode(encoded_file(picture)) for picture in (image, 255 - image, image.T)]
    one_image = 20 * image.size
    prepared = PreparedImages(budget_bytes=2 * one_image)

    with ThreadPoolExecutor(max_workers=8) as pool:  # eight requests for a new file at once
        made = set(map(id, pool.map(lambda _: prepared.image(files[0]), range(8))))
    assert len(made) == 1 and len(decoded) == 1
    first = prepared.image(files[0])
    same_segmentation(first.segment(SCENES[0].seeds),
                      snake.segment_detailed(SCENES[0].image, SCENES[0].seeds))
    prepared.image(files[1])
    prepared.image(files[0])  # used again: the second file is now the oldest
    prepared.image(files[2])  # beyond the budget: the oldest goes
    assert prepared.nbytes <= prepared.budget
    assert prepared.image(files[0]) is first and len(decoded) == 3
    prepared.image(files[1])
    assert len(decoded) == 4, "the file least recently used was not the one let go"

    with pytest.raises(Exception, match="cannot decode"):
        prepared.image(b"not an image")
    with pytest.raises(Exception, match="cannot decode"):  # a failure is not kept
        prepared.image(b"not an image")

    keeping_none = PreparedImages(budget_bytes=0)
    assert keeping_none.image(files[0]) is not keeping_none.image(files[0])
    assert keeping_none.nbytes == 0
