"""The page in headless Chromium, driven by Selenium, against python3 -m snake serve.

SNAKE_WEB_SCREENSHOT=PATH saves the screenshot of the segmented sample there (the
README's docs/page.png is made so).
"""

import json
import os
import shutil
import time
import urllib.parse

import cv2
import numpy as np
import pytest

import snake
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

WINDOW = (1040, 720)
# Around the sample's ellipse, clockwise on the screen.
SEEDS = [(200, 98), (176, 140), (124, 156), (72, 140), (48, 98), (72, 56), (124, 40), (176, 56)]
CONTOUR_RGB = [255, 40, 40]  # page.js draws the contour in this colour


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


def click_pixels(driver, pixels, scale):
    """Clicks at canvas position (x * scale + 1, y * scale + 1) for each pixel: inside
    the pixel by a whole screen pixel, whatever the fraction of the canvas's offset."""
    left, top = driver.execute_script(
        "const box = document.getElementById('canvas').getBoundingClientRect();"
        "return [box.left, box.top];")
    actions = ActionBuilder(driver)
    for x, y in pixels:
        actions.pointer_action.move_to_location(round(left) + x * scale + 1,
                                                round(top) + y * scale + 1)
        actions.pointer_action.click()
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


def set_range(driver, id, key, presses, shown):
    for _ in range(presses):
        element(driver, id).send_keys(key)
    assert element(driver, f"{id}-value").text == shown


def page_errors(driver):
    return [entry["message"] for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


def open_sample(browser, server):
    browser.get(server.url)
    wait_for_text(browser, "spacing-value", lambda text: text == "3 px")  # the defaults came
    element(browser, "sample").click()
    wait_for_text(browser, "image-size", lambda text: text.startswith("256 × 192"))


def test_segmenting_the_sample_by_clicking_seeds(server, browser, tmp_path):
    open_sample(browser, server)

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

    set_range(browser, "spacing", Keys.ARROW_LEFT, 1, "2 px")  # from 3
    set_range(browser, "pressure", Keys.ARROW_RIGHT, 1, "-0.25")  # from -0.30
    element(browser, "segment").click()
    wait_for_text(browser, "message", lambda text: text.startswith("Done"))

    expected = snake.segment_detailed(sample_image(), SEEDS, spacing=2, pressure=-0.25)
    # The contour moved on the canvas before the end: intermediate steps were drawn.
    drawn = browser.execute_script("return state.drawnSteps")
    assert len([step for step in drawn if step < expected.steps]) >= 3, drawn
    assert drawn == sorted(drawn) and drawn[-1] <= expected.steps
    saved = downloaded_json(browser)
    assert saved["seeds"] == [list(seed) for seed in SEEDS]
    assert (saved["spacing"], saved["pressure"], saved["solver"]) == (2, -0.25, "banded")
    np.testing.assert_array_equal(contour_mask(saved), expected.contour)
    assert downloaded_json(browser, "download-geojson", "application/geo+json") == \
        expected.geojson()
    assert element(browser, "stop-reason").text == f"{expected.stop} after {expected.steps} steps"
    assert element(browser, "contour-points").text == str(len(expected.points))
    assert element(browser, "contour-pixels").text == str(np.count_nonzero(expected.contour))
    assert element(browser, "region-pixels").text == f"{np.count_nonzero(expected.region)} pixels"
    assert element(browser, "diagnostic").text == (expected.diagnostic or "none")
    assert element(browser, "time").text.endswith(" ms")

    # Drawn: every contour pixel's screen pixels in the contour colour, and nothing
    # else in it (a pixel outside the region keeps its grey).
    shown = canvas_pixels(browser)
    assert shown.shape[:2] == (192 * scale, 256 * scale)
    on_screen = np.repeat(np.repeat(expected.contour, scale, 0), scale, 1)
    is_contour_colour = (shown[:, :, :3] == CONTOUR_RGB).all(axis=2)
    np.testing.assert_array_equal(is_contour_colour, on_screen)
    corner = shown[scale * 2 + 1, scale * 2 + 1]
    assert corner[0] == corner[1] == corner[2] == sample_image()[2, 2]

    screenshot = browser.get_screenshot_as_png()
    picture = cv2.imdecode(np.frombuffer(screenshot, np.uint8), cv2.IMREAD_COLOR)
    assert list(picture.shape[:2]) == browser.execute_script("return [innerHeight, innerWidth]")
    if os.environ.get("SNAKE_WEB_SCREENSHOT"):
        with open(os.environ["SNAKE_WEB_SCREENSHOT"], "wb") as file:
            file.write(screenshot)

    # A refused request: the server's one-line message next to the button.
    element(browser, "clear").click()
    element(browser, "segment").click()
    message = wait_for_text(browser, "message", lambda text: "seeds" in text)
    assert message == "give at least 3 seeds around the object, not 0"
    assert element(browser, "message").get_attribute("class") == "error"
    assert [e for e in page_errors(browser) if "400" not in e] == []


def start_slow_evolution(browser):
    """The sample on the SVD solver at spacing 1: some 10 s, about 100 steps."""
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
    assert message.startswith("Done: cancelled after ")
    result = browser.execute_script("return state.result")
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
    assert browser.execute_script("return state.result.solver") == "banded"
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
    scale, left, top, width, right, bottom = browser.execute_script(
        "const box = document.getElementById('canvas').getBoundingClientRect();"
        "const viewport = document.getElementById('viewport').getBoundingClientRect();"
        "return [state.scale, box.left, box.top, box.width, viewport.right, viewport.bottom];")
    assert scale < 1 and width == 1600 * scale
    assert left + 1600 * scale <= right + 0.5 and top + 1200 * scale <= bottom + 0.5
    points = [(round(left) + dx, round(top) + dy) for dx, dy in [(3, 4), (101, 7), (377, 333)]]
    actions = ActionBuilder(browser)
    for x, y in points:
        actions.pointer_action.move_to_location(x, y)
        actions.pointer_action.click()
    actions.perform()
    seeds = browser.execute_script("return state.seeds")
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
        click_pixels(browser, SEEDS, 1)
        element(browser, "segment").click()
        wait_for_text(browser, "message", lambda text: text.startswith("Done"))
        assert page_errors(browser) == []
        assert server.request("GET", "/api/defaults").status == 403
