"""The page in headless Chromium, driven by Selenium, against python3 -m snake serve.

SNAKE_WEB_SCREENSHOT=PATH saves the screenshot of two coins annotated, with the grid
of settings tried for the second (the README's docs/page.png is made so).
"""

import base64
import json
import math
import os
import shutil
import time
import urllib.parse

import cv2
import numpy as np
import pytest

import snake
from snake._polygon import draw_polygon, polygon_region
from snake._web.sample import sample_image
from web_server import contour_mask, running_server

CHROMIUM, CHROMEDRIVER = shutil.which("chromium"), shutil.which("chromedriver")
pytestmark = pytest.mark.skipif(
    not (CHROMIUM and CHROMEDRIVER),
    reason="chromium and chromium-driver are not installed (./run.sh test installs them)")
webdriver = pytest.importorskip(
    "selenium.webdriver", reason="python3-selenium is not installed (./run.sh test installs it)")
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.actions.action_builder import ActionBuilder  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

WINDOW = (1280, 860)
# Around the sample's ellipse, clockwise on the screen.
SEEDS = [(200, 98), (176, 140), (124, 156), (72, 140), (48, 98), (72, 56), (124, 40), (176, 56)]
# page.js gives the first objects these colours
OBJECT_RGB = [[255, 40, 40], [255, 170, 0]]


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    with running_server(tmp_path_factory.mktemp("page-server"), workers=2) as running:
        yield running


@pytest.fixture
def browser(tmp_path):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--user-data-dir={tmp_path / 'profile'}",
                 "--window-size={},{}".format(*WINDOW), "--force-device-scale-factor=1"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)
    try:
        yield driver
    finally:
        driver.quit()


def element(driver, id):
    return driver.find_element(By.ID, id)


def wait_for_text(driver, id, predicate, timeout=60):
    WebDriverWait(driver, timeout).until(lambda d: predicate(element(d, id).text))
    return element(driver, id).text


def canvas_origin(driver):
    return driver.execute_script(
        "const box = document.getElementById('canvas').getBoundingClientRect();"
        "return [box.left, box.top];")


def on_screen(driver, x, y):
    """The whole screen pixel of canvas position (x, y), x and y whole numbers: the
    canvas's offset taken up to the next whole pixel, so that the position lies at or
    after (x, y) by less than a pixel."""
    left, top = canvas_origin(driver)
    return math.ceil(left) + x, math.ceil(top) + y


def click_pixels(driver, pixels, scale):
    """Clicks at canvas position (x * scale + scale // 2, ...) for each pixel (at a
    whole zoom): inside the pixel, whatever the fraction of the canvas's offset."""
    actions = ActionBuilder(driver)
    for x, y in pixels:
        actions.pointer_action.move_to_location(
            *on_screen(driver, x * scale + scale // 2, y * scale + scale // 2))
        actions.pointer_action.click()
    actions.perform()


def drag(driver, start, end):
    """Presses at canvas position start, moves to end in two moves and lets go (each
    position rounded to a whole number, see on_screen)."""
    (x0, y0), (x1, y1) = [on_screen(driver, round(x), round(y)) for x, y in (start, end)]
    actions = ActionBuilder(driver)
    actions.pointer_action.move_to_location(x0, y0)
    actions.pointer_action.pointer_down()
    actions.pointer_action.move_to_location((x0 + x1) // 2, (y0 + y1) // 2)
    actions.pointer_action.move_to_location(x1, y1)
    actions.pointer_action.pointer_up()
    actions.perform()


def canvas_pixels(driver):
    """The canvas as a rows x columns x 4 RGBA array."""
    width, height, values = driver.execute_script(
        "const canvas = document.getElementById('canvas');"
        "const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);"
        "return [canvas.width, canvas.height, Array.from(data.data)];")
    return np.array(values, dtype=np.uint8).reshape(height, width, 4)


def downloaded_json(driver, id="download-json", kind="application/json"):
    href = element(driver, id).get_attribute("href")
    prefix = f"data:{kind};charset=utf-8,"
    assert href.startswith(prefix)
    return json.loads(urllib.parse.unquote(href[len(prefix):]))


def data_url_picture(url, flags=cv2.IMREAD_UNCHANGED):
    header, _, data = url.partition(",")
    assert header == "data:image/png;base64"
    return cv2.imdecode(np.frombuffer(base64.b64decode(data), np.uint8), flags)


def set_range(driver, id, key, presses, shown):
    for _ in range(presses):
        element(driver, id).send_keys(key)
    assert element(driver, f"{id}-value").text == shown


def page_errors(driver):
    return [entry["message"] for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


def assert_fitted(driver, width, height):
    """The image opened fitted to the view: as large as fits, and all of it seen."""
    scale, box, view = driver.execute_script(
        "const box = document.getElementById('canvas').getBoundingClientRect();"
        "const view = document.getElementById('viewport');"
        "return [state.scale, [box.left, box.top, box.width, box.height],"
        "        [view.getBoundingClientRect().left, view.getBoundingClientRect().top,"
        "         view.clientWidth, view.clientHeight]];")
    assert box[2] == width * scale and box[3] == height * scale
    assert box[2] <= view[2] + 0.5 and box[3] <= view[3] + 0.5
    assert width * (scale + 1 / 32) > view[2] or height * (scale + 1 / 32) > view[3]


def layout(driver):
    """Where the toolbars, the status line and the viewport are."""
    return driver.execute_script(
        "return ['.toolbar', '.status', '#viewport'].map((s) => {"
        "  const b = document.querySelector(s).getBoundingClientRect();"
        "  return [b.top, b.height]; });")


def open_sample(browser, server):
    browser.get(server.url)
    wait_for_text(browser, "spacing-value", lambda text: text == "2 px")  # the defaults came
    element(browser, "sample").click()
    wait_for_text(browser, "image-size", lambda text: text.startswith("256 × 192"))


def test_segmenting_the_sample_by_clicking_seeds(server, browser):
    open_sample(browser, server)
    assert_fitted(browser, 256, 192)
    element(browser, "zoom-actual").click()
    element(browser, "zoom-in").click()  # 100 % -> 200 %: clicks map through the zoom
    assert element(browser, "zoom-value").text == "200%"
    scale = 2

    click_pixels(browser, [(10, 10), (20, 20)], scale)
    assert element(browser, "seed-count").text == "2 seeds"
    element(browser, "clear").click()
    assert element(browser, "seed-count").text == "0 seeds"
    click_pixels(browser, SEEDS + [(3, 3)], scale)
    element(browser, "undo").click()
    assert element(browser, "seed-count").text == f"{len(SEEDS)} seeds"

    set_range(browser, "spacing", Keys.ARROW_RIGHT, 1, "3 px")  # from 2
    set_range(browser, "pressure", Keys.ARROW_RIGHT, 1, "-0.25")  # from -0.30
    element(browser, "segment").click()
    wait_for_text(browser, "message", lambda text: text.startswith("Done"))

    expected = snake.segment_detailed(sample_image(), SEEDS, spacing=3, pressure=-0.25)
    # The contour moved on the canvas before the end: intermediate steps were drawn.
    drawn = browser.execute_script("return state.drawnSteps")
    assert len([step for step in drawn if step < expected.steps]) >= 3, drawn
    assert drawn == sorted(drawn) and drawn[-1] <= expected.steps
    saved = downloaded_json(browser)
    assert saved["seeds"] == [list(seed) for seed in SEEDS]
    assert (saved["spacing"], saved["pressure"], saved["solver"]) == (3, -0.25, "banded")
    np.testing.assert_array_equal(contour_mask(saved), expected.contour)
    assert downloaded_json(browser, "download-geojson", "application/geo+json") == \
        expected.geojson()
    assert element(browser, "seed-count").text == "0 seeds"  # the seeds became the object
    assert element(browser, "stop-reason").text == f"{expected.stop} after {expected.steps} steps"
    assert element(browser, "contour-points").text == str(len(expected.points))
    assert element(browser, "contour-pixels").text == str(np.count_nonzero(expected.contour))
    assert element(browser, "region-pixels").text == f"{np.count_nonzero(expected.region)} pixels"
    assert element(browser, "diagnostic").text == (expected.diagnostic or "none")
    assert element(browser, "time").text.endswith(" ms")
    assert not element(browser, "warning").is_displayed()

    # Drawn: every contour pixel's screen pixels in the object's colour, and nothing
    # else in it (a pixel outside the region keeps its grey).
    shown = canvas_pixels(browser)
    assert shown.shape[:2] == (192 * scale, 256 * scale)
    on_screen = np.repeat(np.repeat(expected.contour, scale, 0), scale, 1)
    np.testing.assert_array_equal((shown[:, :, :3] == OBJECT_RGB[0]).all(axis=2), on_screen)
    corner = shown[scale * 2 + 1, scale * 2 + 1]
    assert corner[0] == corner[1] == corner[2] == sample_image()[2, 2]

    # A refused request: the server's one-line message in the status line, which
    # moves nothing, and no result left in the summary.
    before = layout(browser)
    element(browser, "segment").click()
    message = wait_for_text(browser, "message", lambda text: "seeds" in text)
    assert message == "give at least 3 seeds around the object, not 0"
    assert element(browser, "message").get_attribute("class") == "error"
    assert element(browser, "stop-reason").text == "–"
    assert element(browser, "download-json").get_attribute("href") is None
    browser.execute_script("showMessage('a very long message '.repeat(60), 'error')")
    assert layout(browser) == before
    assert [e for e in page_errors(browser) if "400" not in e] == []


def two_coins():
    from photographs import PHOTOGRAPHS, ring
    coins = PHOTOGRAPHS[0]
    return coins.load(), list(ring(213, 52, 34)), list(coins.seeds)


def object_regions(shape, features):
    labels = np.zeros(shape, np.uint8)
    for label, feature in enumerate(features, start=1):
        labels[polygon_region(feature["geometry"]["coordinates"][0][:-1], shape)] = label
    return labels


def test_annotating_two_coins_with_a_sweep_a_drag_and_an_import(server, browser, tmp_path):
    image, first_seeds, second_seeds = two_coins()
    path = tmp_path / "coins.png"
    assert cv2.imwrite(str(path), image)
    browser.get(server.url)
    wait_for_text(browser, "spacing-value", lambda text: text == "2 px")
    element(browser, "file").send_keys(str(path))
    wait_for_text(browser, "image-size", lambda text: text.startswith("384 × 303"))
    assert_fitted(browser, 384, 303)
    element(browser, "zoom-actual").click()

    # A seed dragged after it was placed; then the first object, on the defaults.
    moved = list(first_seeds)
    moved[0] = (first_seeds[0][0] + 6, first_seeds[0][1] - 3)
    click_pixels(browser, [moved[0]], 1)
    click_pixels(browser, first_seeds[1:], 1)
    drag(browser, moved[0], first_seeds[0])
    assert browser.execute_script("return state.draft") == [list(s) for s in first_seeds]
    element(browser, "segment").click()
    wait_for_text(browser, "message", lambda text: text.startswith("Done: Object 1"))
    first = snake.segment_detailed(image, first_seeds)

    # The second at spacing 3 and pressure -0.3 collapses: a warning that says what to try.
    set_range(browser, "spacing", Keys.ARROW_RIGHT, 1, "3 px")
    click_pixels(browser, second_seeds, 1)
    element(browser, "segment").click()
    collapsed = snake.segment_detailed(image, second_seeds, 3, -0.3)
    assert collapsed.stop == "collapsed"
    message = wait_for_text(browser, "message", lambda text: "collapsed" in text)
    assert message == f"Object 2: collapsed after {collapsed.steps} steps: {collapsed.warning}"
    assert element(browser, "message").get_attribute("class") == "warning"
    assert element(browser, "warning").text == f"Warning: {collapsed.warning}."
    assert element(browser, "stop-reason").text == f"collapsed after {collapsed.steps} steps"

    # Try settings on the selected object: the grid ranked as snake.sweep ranks it,
    # shown as thumbnails; the first picked becomes the settings and segments again.
    element(browser, "try-settings").click()
    wait_for_text(browser, "message", lambda text: text.startswith("Tried 15 settings"))
    trials = snake.sweep(image, second_seeds)
    thumbnails = browser.find_elements(By.CSS_SELECTOR, "#sweep-grid .trial")
    assert [t.text.split("\n")[:2] for t in thumbnails] == [
        [f"{k + 1}. spacing {t.spacing}, pressure {t.pressure:g}", f"{t.stop}, {t.steps} steps"]
        for k, t in enumerate(trials)]
    assert browser.execute_script(
        "return [...document.querySelectorAll('#sweep-grid canvas')].every("
        "(c) => c.width > 0 && c.height > 0)")
    if os.environ.get("SNAKE_WEB_SCREENSHOT"):
        with open(os.environ["SNAKE_WEB_SCREENSHOT"], "wb") as file:
            file.write(browser.get_screenshot_as_png())
    thumbnails[0].click()
    best = trials[0].segmentation
    wait_for_text(browser, "message", lambda text: text.startswith("Done: Object 2"))
    assert element(browser, "spacing-value").text == f"{best.spacing} px"
    assert float(element(browser, "pressure-value").text) == best.pressure
    assert not element(browser, "sweep").is_displayed()
    assert [b.text for b in browser.find_elements(By.CSS_SELECTOR, "#objects button")] == [
        f"Object 1: {first.stop}", f"Object 2: {best.stop}"]

    # The downloads hold both objects.
    collection = downloaded_json(browser, "download-objects", "application/geo+json")
    assert collection == {"type": "FeatureCollection",
                          "features": [first.geojson(), best.geojson()]}
    WebDriverWait(browser, 30).until(
        lambda d: element(d, "download-labels").get_attribute("href"))
    labels = data_url_picture(element(browser, "download-labels").get_attribute("href"))
    expected_labels = np.zeros(image.shape, np.uint8)
    expected_labels[first.region], expected_labels[best.region] = 1, 2
    np.testing.assert_array_equal(labels, expected_labels)
    overlay = data_url_picture(browser.execute_script("return overlayPng()"), cv2.IMREAD_COLOR)
    expected_overlay = np.dstack([image] * 3)
    for outcome, rgb in zip((first, best), OBJECT_RGB):
        expected_overlay[outcome.contour] = rgb[::-1]
    np.testing.assert_array_equal(overlay, expected_overlay)

    # A point of the first contour dragged: the edited polygon is what is exported.
    browser.find_elements(By.CSS_SELECTOR, "#objects button")[0].click()
    assert element(browser, "stop-reason").text == f"{first.stop} after {first.steps} steps"
    index = int(np.argmax(first.points[:, 1]))  # the lowest point, dragged further down
    x, y = (float(v) for v in first.points[index])
    drag(browser, (x, y), (x, y + 9))
    WebDriverWait(browser, 30).until(
        lambda d: "edited" in element(d, "object-name").text
        and d.execute_script("return !state.selected.dragging"))
    points = browser.execute_script("return state.selected.points")
    assert points[:index] + points[index + 1:] == [
        list(map(float, p)) for k, p in enumerate(first.geojson()["geometry"]["coordinates"][0][:-1])
        if k != index]
    assert points[index][1] > y + 8
    edited = downloaded_json(browser, "download-objects", "application/geo+json")
    assert edited["features"][0]["properties"] == dict(first.geojson()["properties"], edited=True)
    assert edited["features"][0]["geometry"]["coordinates"][0] == points + [points[0]]
    assert edited["features"][1] == best.geojson()
    np.testing.assert_array_equal(contour_mask(downloaded_json(browser)),
                                  draw_polygon(points, image.shape))
    WebDriverWait(browser, 30).until(lambda d: np.array_equal(
        data_url_picture(element(d, "download-labels").get_attribute("href")),
        object_regions(image.shape, edited["features"])))

    # The export imported into the same image, opened anew: the same objects again.
    exported = tmp_path / "objects.geojson"
    exported.write_text(json.dumps(edited))
    seeds_file = tmp_path / "objects-seeds.json"
    seeds_file.write_text(json.dumps(downloaded_json(browser, "download-seeds")))
    element(browser, "file").send_keys(str(path))
    wait_for_text(browser, "message", lambda text: text == "")
    assert browser.execute_script("return state.objects.length") == 0
    element(browser, "import").send_keys(str(exported))
    wait_for_text(browser, "message", lambda text: text.startswith("Imported 2 objects"))
    assert downloaded_json(browser, "download-objects", "application/geo+json") == edited
    assert [b.text for b in browser.find_elements(By.CSS_SELECTOR, "#objects button")] == [
        f"Object 3: {first.stop}, edited", f"Object 4: {best.stop}"]
    # The seeds of all objects import as objects segmented again with their settings.
    element(browser, "import").send_keys(str(seeds_file))
    wait_for_text(browser, "message", lambda text: text.startswith("Imported 2 objects from "
                                                                   "objects-seeds.json"))
    features = downloaded_json(browser, "download-objects", "application/geo+json")["features"]
    assert features[2:] == [first.geojson(), best.geojson()]

    element(browser, "delete").click()
    assert len(browser.find_elements(By.CSS_SELECTOR, "#objects button")) == 3
    assert element(browser, "stop-reason").text == "–"
    assert page_errors(browser) == []


def start_slow_evolution(browser):
    """The sample on the SVD solver at spacing 1: some 10 s, about 100 steps."""
    element(browser, "zoom-actual").click()
    click_pixels(browser, SEEDS, 1)
    set_range(browser, "spacing", Keys.HOME, 1, "1 px")
    Select(element(browser, "solver")).select_by_value("svd")
    element(browser, "segment").click()
    WebDriverWait(browser, 60).until(lambda d: len(d.execute_script("return state.drawnSteps")) >= 2)


def test_stop_ends_the_evolution_and_keeps_the_contour_reached(server, browser):
    open_sample(browser, server)
    start_slow_evolution(browser)
    element(browser, "stop").click()
    message = wait_for_text(browser, "message", lambda text: text.startswith("Done"))
    assert message.startswith("Done: Object 1, cancelled after ")
    result = browser.execute_script("return state.selected.summary")
    full = snake.segment_detailed(sample_image(), SEEDS, 1, -0.3, solver="svd")
    assert result["stop"] == "cancelled" and 2 <= result["steps"] < full.steps
    assert element(browser, "stop-reason").text == f"cancelled after {result['steps']} steps"
    assert element(browser, "stop").get_attribute("disabled") == "true"
    assert page_errors(browser) == []


def test_a_new_segment_cancels_the_running_one(server, browser):
    open_sample(browser, server)
    start_slow_evolution(browser)
    first = browser.execute_script("return state.run.id")
    Select(element(browser, "solver")).select_by_value("banded")
    element(browser, "segment").click()
    wait_for_text(browser, "message", lambda text: text.startswith("Done"))
    assert browser.execute_script("return state.selected.solver") == "banded"
    assert browser.execute_script("return state.objects.length") == 1
    # The first evolution, some 10 s long, was stopped at its next step (a few tenths of
    # a second); asking to cancel it now finds it no longer running.
    time.sleep(1)
    assert server.post("/api/cancel", {"id": first}).json() == {"cancelled": False}
    assert page_errors(browser) == []


def test_a_large_image_is_fitted_and_clicks_map_through_the_fit(server, browser, tmp_path):
    path = tmp_path / "large.png"
    assert cv2.imwrite(str(path), np.tile(np.arange(1600, dtype=np.uint16) % 256,
                                          (1200, 1)).astype(np.uint8))
    browser.get(server.url)
    element(browser, "file").send_keys(str(path))
    wait_for_text(browser, "image-size", lambda text: text.startswith("1600 × 1200"))
    assert_fitted(browser, 1600, 1200)
    scale, (left, top) = browser.execute_script("return state.scale"), canvas_origin(browser)
    assert scale < 1
    points = [(round(left) + dx, round(top) + dy) for dx, dy in [(3, 4), (101, 7), (377, 333)]]
    actions = ActionBuilder(browser)
    for x, y in points:
        actions.pointer_action.move_to_location(x, y)
        actions.pointer_action.click()
    actions.perform()
    seeds = browser.execute_script("return state.draft")
    assert seeds == [[int((x - left) // scale), int((y - top) // scale)] for x, y in points]


def test_an_opened_tiff_is_shown_in_colour(server, browser, tmp_path):
    grey = sample_image()
    colour = np.dstack([grey // 3, grey, 255 - grey])  # BGR
    path = tmp_path / "scene.tiff"
    assert cv2.imwrite(str(path), colour)
    browser.get(server.url)
    element(browser, "file").send_keys(str(path))
    size = wait_for_text(browser, "image-size", lambda text: text.startswith("256 × 192"))
    assert size == "256 × 192 (colour, segmented in grey)"
    assert element(browser, "image-name").text == "scene.tiff"
    element(browser, "zoom-actual").click()
    shown = canvas_pixels(browser)
    np.testing.assert_array_equal(shown[:, :, :3], colour[:, :, ::-1])
    assert page_errors(browser) == []


def test_the_page_carries_its_access_token(browser, tmp_path):
    """Opened at the address with the token, the page loses it from the address bar
    and its own requests (the page's files, the defaults, the sample, the stream)
    carry it as the cookie."""
    with running_server(tmp_path, options=["--token"]) as server:
        open_sample(browser, server)
        assert browser.current_url == server.url.split("?")[0]
        element(browser, "zoom-actual").click()  # opened fitted; seeds placed at 100 %
        click_pixels(browser, SEEDS, 1)
        element(browser, "segment").click()
        wait_for_text(browser, "message", lambda text: text.startswith("Done"))
        assert page_errors(browser) == []
        assert server.request("GET", "/api/defaults").status == 403
