"""The page in headless Chromium, driven by Selenium, against python3 -m snake serve.

SNAKE_WEB_SCREENSHOT=PATH saves the screenshot of two coins annotated, with the grid
of settings tried for the second (docs/page.png is made so), and beside
it, in PATH's folder, page-box.png (a box being drawn around a coin) and
page-outline.png (the coin's outline that the box gave).
"""

import base64
import json
import math
import os
import shutil
import time
from pathlib import Path

import cv2
import numpy as np
import pytest

import snake
from snake import _defaults
from snake._polygon import draw_polygon, polygon_region
from snake._web import sample as sample_scene
from snake._web.sample import sample_image
from web_server import contour_mask, running_server

CHROMIUM, CHROMEDRIVER = shutil.which("chromium"), shutil.which("chromedriver")
pytestmark = pytest.mark.skipif(
    not (CHROMIUM and CHROMEDRIVER),
    reason="chromium and chromium-driver are not installed (./run.sh test installs them)")
webdriver = pytest.importorskip(
    "selenium.webdriver", reason="python3-selenium is not installed (./run.sh test installs it)")
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.actions.action_builder import ActionBuilder  # noqa: E402
from selenium.webdriver.common.actions.mouse_button import MouseButton  # noqa: E402
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

WINDOW = (1280, 860)
# Around the sample's ellipse, clockwise on the screen.
SEEDS = [(200, 98), (176, 140), (124, 156), (72, 140), (48, 98), (72, 56), (124, 40), (176, 56)]
# A box around it, corner to corner, some 12 % larger than the ellipse's own.
SAMPLE_BOX = ((52, 44), (197, 153))
# page.js gives the first objects these colours
OBJECT_RGB = [[255, 40, 40], [255, 170, 0]]
EXPORTS = {"export-geojson": "objects.geojson", "export-labels": "labels.png",
           "export-overlay": "overlay.png", "export-seeds": "objects-seeds.json"}


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    with running_server(tmp_path_factory.mktemp("page-server"), workers=2) as running:
        yield running


def chromium(profile, downloads=None):
    """Headless Chromium at the test's window size, saving downloads in `downloads`."""
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--user-data-dir={profile}",
                 "--window-size={},{}".format(*WINDOW), "--force-device-scale-factor=1"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    if downloads:
        options.add_experimental_option("prefs", {"download.default_directory": str(downloads),
                                                  "download.prompt_for_download": False})
    return webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)


@pytest.fixture
def browser(tmp_path):
    (tmp_path / "downloads").mkdir()
    driver = chromium(tmp_path / "profile", tmp_path / "downloads")
    try:
        yield driver
    finally:
        driver.quit()


def element(driver, id):
    return driver.find_element(By.ID, id)


def wait_for_text(driver, id, predicate, timeout=60):
    WebDriverWait(driver, timeout).until(lambda d: predicate(element(d, id).text))
    return element(driver, id).text


def wait_until(driver, script, timeout=60):
    """Waits until the page's `script` (an expression) is true."""
    WebDriverWait(driver, timeout).until(lambda d: d.execute_script(f"return {script}"))


def view(driver):
    """(canvas left, canvas top, image left, image top on the canvas, scale)."""
    return driver.execute_script(
        "const box = canvas.getBoundingClientRect();"
        "return [box.left, box.top, ...shownOffset(), state.scale];")


def on_screen(driver, x, y):
    """The whole screen pixel of position (x, y) on the image as drawn (CSS pixels from
    the image's top-left corner on the canvas), x and y whole numbers: the canvas's
    offset taken up to the next whole pixel, so that the position lies at or after
    (x, y) by less than a pixel."""
    left, top, image_left, image_top, _ = view(driver)
    return math.ceil(left) + round(image_left) + x, math.ceil(top) + round(image_top) + y


def image_under(driver, x, y):
    """The image position under screen position (x, y)."""
    return driver.execute_script("return imagePosition({clientX: arguments[0], clientY: arguments[1]})",
                                 x, y)


def click_pixels(driver, pixels, scale):
    """Clicks at position (x * scale + scale // 2, ...) for each pixel (at a whole zoom):
    inside the pixel, whatever the fraction of the canvas's offset."""
    actions = ActionBuilder(driver)
    for x, y in pixels:
        actions.pointer_action.move_to_location(
            *on_screen(driver, x * scale + scale // 2, y * scale + scale // 2))
        actions.pointer_action.click()
    actions.perform()


def drag_through(driver, points, release=True):
    """Presses at image position points[0], moves through the others and lets go (each
    position on the image as drawn taken to a whole screen pixel, see on_screen)."""
    scale = view(driver)[4]
    button = MouseButton.LEFT
    actions = ActionBuilder(driver)
    for k, (x, y) in enumerate(points):
        actions.pointer_action.move_to_location(*on_screen(driver, round(x * scale), round(y * scale)))
        if k == 0:
            actions.pointer_action.pointer_down(button)
    if release:
        actions.pointer_action.pointer_up(button)
    actions.perform()


def release_pointer(driver):
    actions = ActionBuilder(driver)
    actions.pointer_action.pointer_up()
    actions.perform()


def drag(driver, start, end):
    """Presses at image position start, moves to end in two moves and lets go."""
    middle = [(a + b) / 2 for a, b in zip(start, end)]
    drag_through(driver, [start, middle, end])


def draw_box(driver, start, end, release=True):
    """Drags a box from image position start to end in ten moves."""
    (x0, y0), (x1, y1) = start, end
    drag_through(driver, [(x0 + (x1 - x0) * k / 10, y0 + (y1 - y0) * k / 10) for k in range(11)],
                 release=release)


def press_keys(driver, *keys, held=()):
    """Presses the keys in turn, with the modifiers `held` down."""
    actions = ActionChains(driver)
    for key in held:
        actions.key_down(key)
    for key in keys:
        actions.send_keys(key)
    for key in reversed(held):
        actions.key_up(key)
    actions.perform()


def canvas_pixels(driver):
    """The canvas as a rows x columns x 4 RGBA array."""
    width, height, values = driver.execute_script(
        "const data = context.getImageData(0, 0, canvas.width, canvas.height);"
        "return [canvas.width, canvas.height, Array.from(data.data)];")
    return np.array(values, dtype=np.uint8).reshape(height, width, 4)


def shown_image(driver, width, height):
    """The part of the canvas that shows the image (all of it in view, at a whole zoom)."""
    _, _, left, top, scale = view(driver)
    shown = canvas_pixels(driver)
    left, top, scale = round(left), round(top), round(scale)
    assert 0 <= left and left + width * scale <= shown.shape[1]
    assert 0 <= top and top + height * scale <= shown.shape[0]
    return shown[top:top + height * scale, left:left + width * scale]


def png_picture(data, flags=cv2.IMREAD_UNCHANGED):
    return cv2.imdecode(np.frombuffer(data, np.uint8), flags)


def data_url_picture(url, flags=cv2.IMREAD_UNCHANGED):
    header, _, data = url.partition(",")
    assert header == "data:image/png;base64"
    return png_picture(base64.b64decode(data), flags)


def export(driver, downloads, id):
    """The file that the Export menu's entry `id` saves: taken from the menu and read
    from the downloads folder (bytes)."""
    for old in downloads.iterdir():
        old.unlink()
    if not element(driver, "export-menu").is_displayed():
        element(driver, "export").click()
    WebDriverWait(driver, 30).until(lambda d: element(d, id).get_attribute("href"))
    element(driver, id).click()
    path = downloads / EXPORTS[id]
    WebDriverWait(driver, 30).until(lambda d: path.exists() and not list(downloads.glob("*.crdownload")))
    WebDriverWait(driver, 5).until(lambda d: not element(d, "export-menu").is_displayed())
    return path.read_bytes()


def exported_json(driver, downloads, id):
    return json.loads(export(driver, downloads, id))


def expected_overlay(image, outcomes):
    overlay = np.dstack([image] * 3)
    for outcome, rgb in zip(outcomes, OBJECT_RGB):
        overlay[outcome.contour] = rgb[::-1]
    return overlay


def set_range(driver, id, key, presses, shown):
    for _ in range(presses):
        element(driver, id).send_keys(key)
    assert element(driver, f"{id}-value").text == shown


def page_errors(driver):
    return [entry["message"] for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


def assert_fitted(driver, width, height):
    """The image opened fitted to the view: centred, as large as fits, all of it seen."""
    scale, (left, top), (view_width, view_height) = driver.execute_script(
        "return [state.scale, shownOffset(), viewSize()]")
    shown = (width * scale, height * scale)
    assert 0 <= left and left + shown[0] <= view_width + 0.5
    assert 0 <= top and top + shown[1] <= view_height + 0.5
    assert abs(left - (view_width - shown[0]) / 2) <= 0.5
    assert abs(top - (view_height - shown[1]) / 2) <= 0.5
    assert width * (scale + 1 / 32) > view_width or height * (scale + 1 / 32) > view_height


def layout(driver):
    """Where the toolbars, the status line and the viewport are."""
    return driver.execute_script(
        "return ['.toolbar', '.status', '#viewport'].map((s) => {"
        "  const b = document.querySelector(s).getBoundingClientRect();"
        "  return [b.top, b.height]; });")


def open_page(browser, server):
    browser.get(server.url)
    wait_for_text(browser, "spacing-value", lambda text: text == "2 px")  # the defaults came


def open_sample(browser, server):
    open_page(browser, server)
    element(browser, "sample").click()
    wait_for_text(browser, "image-size", lambda text: text.startswith("256 × 192"))


def open_file(browser, path, size):
    element(browser, "file").send_keys(str(path))
    return wait_for_text(browser, "image-size", lambda text: text.startswith(size))


def zoom_to(browser, percent):
    """1:1, then + to the zoom asked for (a power of two)."""
    element(browser, "zoom-actual").click()
    while element(browser, "zoom-value").text != f"{percent}%":
        element(browser, "zoom-in").click()


def sample_truth():
    """The sample's object: the ellipse that its generator fills."""
    (cx, cy), (ax, ay) = sample_scene._CENTRE, sample_scene._HALF_AXES
    y, x = np.mgrid[:sample_image().shape[0], :sample_image().shape[1]]
    return ((x - cx) / ax) ** 2 + ((y - cy) / ay) ** 2 <= 1


def dice(a, b):
    return 2 * np.count_nonzero(a & b) / (np.count_nonzero(a) + np.count_nonzero(b))


def selected(browser):
    return browser.execute_script(
        "const o = state.selected;"
        "return o && {name: o.name, seeds: o.seeds, points: o.points, contour: o.contour,"
        "             spacing: o.spacing, pressure: o.pressure, solver: o.solver,"
        "             stop: o.summary.stop, steps: o.summary.steps, edited: o.edited}")


def selected_region(browser, shape):
    mask = np.zeros(shape, bool)
    mask[polygon_region(selected(browser)["points"], shape)] = True
    return mask


def test_segmenting_the_sample_by_clicking_seeds(server, browser, tmp_path):
    open_sample(browser, server)
    assert_fitted(browser, 256, 192)
    zoom_to(browser, 200)  # clicks map through the zoom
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
    downloads = tmp_path / "downloads"
    saved = exported_json(browser, downloads, "export-seeds")
    assert saved == {"image": "sample: noisy ellipse on a lit background", "width": 256,
                     "height": 192, "objects": [{"name": "Object 1", "seeds": [list(s) for s in SEEDS],
                                                 "spacing": 3, "pressure": -0.25, "solver": "banded",
                                                 "mode": _defaults.MODE}]}
    np.testing.assert_array_equal(contour_mask({"width": 256, "height": 192, **selected(browser)}),
                                  expected.contour)
    assert exported_json(browser, downloads, "export-geojson") == {
        "type": "FeatureCollection", "features": [expected.geojson()]}
    np.testing.assert_array_equal(png_picture(export(browser, downloads, "export-overlay"),
                                              cv2.IMREAD_COLOR),
                                  expected_overlay(sample_image(), [expected]))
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
    shown = shown_image(browser, 256, 192)
    on_screen_contour = np.repeat(np.repeat(expected.contour, scale, 0), scale, 1)
    np.testing.assert_array_equal((shown[:, :, :3] == OBJECT_RGB[0]).all(axis=2), on_screen_contour)
    corner = shown[scale * 2 + 1, scale * 2 + 1]
    assert corner[0] == corner[1] == corner[2] == sample_image()[2, 2]

    # A refused request: the server's one-line message in the status line, which
    # moves nothing, and no result left in the summary nor among the objects.
    before = layout(browser)
    element(browser, "segment").click()
    message = wait_for_text(browser, "message", lambda text: "seeds" in text)
    assert message == "give at least 3 seeds around the object, not 0"
    assert element(browser, "message").get_attribute("class") == "error"
    assert element(browser, "stop-reason").text == "–"
    assert browser.execute_script("return state.objects.length") == 1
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
    downloads = tmp_path / "downloads"
    open_page(browser, server)
    open_file(browser, path, "384 × 303")
    assert_fitted(browser, 384, 303)
    element(browser, "zoom-actual").click()
    # The classic mode, whose pressure collapses a coin and whose grid Try settings runs.
    Select(element(browser, "mode")).select_by_value("classic")

    # A seed dragged after it was placed; then the first object, on the defaults.
    moved = list(first_seeds)
    moved[0] = (first_seeds[0][0] + 6, first_seeds[0][1] - 3)
    click_pixels(browser, [moved[0]], 1)
    click_pixels(browser, first_seeds[1:], 1)
    drag(browser, moved[0], first_seeds[0])
    assert browser.execute_script("return state.draft") == [list(s) for s in first_seeds]
    element(browser, "segment").click()
    wait_for_text(browser, "message", lambda text: text.startswith("Done: Object 1"))
    first = snake.segment_detailed(image, first_seeds, mode="classic")

    # The second at spacing 3 and pressure -0.3 collapses: a warning that says what to try.
    set_range(browser, "spacing", Keys.ARROW_RIGHT, 1, "3 px")
    click_pixels(browser, second_seeds, 1)
    element(browser, "segment").click()
    collapsed = snake.segment_detailed(image, second_seeds, 3, -0.3, mode="classic")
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

    # The Export menu holds both objects, in its four forms.
    element(browser, "export").click()
    assert [a.text.split("\n")[0] for a in browser.find_elements(By.CSS_SELECTOR, "#export-menu a")] \
        == ["Objects as GeoJSON", "Label image (PNG)", "Outlines over the image (PNG)",
            "Seeds and settings (JSON)"]
    collection = exported_json(browser, downloads, "export-geojson")
    assert collection == {"type": "FeatureCollection",
                          "features": [first.geojson(), best.geojson()]}
    labels = png_picture(export(browser, downloads, "export-labels"))
    expected_labels = np.zeros(image.shape, np.uint8)
    expected_labels[first.region], expected_labels[best.region] = 1, 2
    np.testing.assert_array_equal(labels, expected_labels)
    overlay = png_picture(export(browser, downloads, "export-overlay"), cv2.IMREAD_COLOR)
    np.testing.assert_array_equal(overlay, expected_overlay(image, [first, best]))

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
    edited = exported_json(browser, downloads, "export-geojson")
    assert edited["features"][0]["properties"] == dict(first.geojson()["properties"], edited=True)
    assert edited["features"][0]["geometry"]["coordinates"][0] == points + [points[0]]
    assert edited["features"][1] == best.geojson()
    np.testing.assert_array_equal(
        contour_mask({"width": 384, "height": 303, "contour": selected(browser)["contour"]}),
        draw_polygon(points, image.shape))
    np.testing.assert_array_equal(png_picture(export(browser, downloads, "export-labels")),
                                  object_regions(image.shape, edited["features"]))

    # The export imported into the same image, opened anew: the same objects again.
    exported = tmp_path / "objects.geojson"
    exported.write_text(json.dumps(edited))
    seeds_file = tmp_path / "seeds.json"
    seeds_file.write_bytes(export(browser, downloads, "export-seeds"))
    open_file(browser, path, "384 × 303")
    wait_for_text(browser, "message", lambda text: text == "")
    assert browser.execute_script("return state.objects.length") == 0
    element(browser, "import").send_keys(str(exported))
    wait_for_text(browser, "message", lambda text: text.startswith("Imported 2 objects"))
    assert exported_json(browser, downloads, "export-geojson") == edited
    assert [b.text for b in browser.find_elements(By.CSS_SELECTOR, "#objects button")] == [
        f"Object 3: {first.stop}, edited", f"Object 4: {best.stop}"]
    # The seeds of all objects import as objects segmented again with their settings.
    element(browser, "import").send_keys(str(seeds_file))
    wait_for_text(browser, "message", lambda text: text.startswith("Imported 2 objects from "
                                                                   "seeds.json"))
    features = exported_json(browser, downloads, "export-geojson")["features"]
    assert features[2:] == [first.geojson(), best.geojson()]

    element(browser, "delete").click()
    assert len(browser.find_elements(By.CSS_SELECTOR, "#objects button")) == 3
    assert element(browser, "stop-reason").text == "–"
    assert page_errors(browser) == []


def test_a_box_outlines_the_sample_at_once(server, browser):
    open_sample(browser, server)
    (x0, y0), (x1, y1) = SAMPLE_BOX
    draw_box(browser, (x0, y0), (x1, y1), release=False)
    # While the box is drawn: the seeds it will make, on a rounded box inside it.
    seeds = browser.execute_script("return gestureSeeds(state.pointer)")
    assert browser.execute_script("return state.pointer.kind") == "box"
    release_pointer(browser)
    wait_for_text(browser, "message", lambda text: text.startswith("Done: Object 1"))

    scale = browser.execute_script("return state.scale")
    slack = 1 / scale + 1  # a screen pixel's rounding, and the seeds' own
    assert all(x0 - slack <= x <= x1 + slack and y0 - slack <= y <= y1 + slack for x, y in seeds)
    assert 16 <= len(seeds) <= 64
    outcome = selected(browser)
    assert outcome["seeds"] == seeds
    assert (outcome["spacing"], outcome["pressure"], outcome["solver"]) == (2, -0.3, "banded")
    expected = snake.segment_detailed(sample_image(), seeds)
    assert (outcome["stop"], outcome["steps"]) == (expected.stop, expected.steps)
    region = selected_region(browser, (192, 256))
    np.testing.assert_array_equal(region, expected.region)
    assert dice(region, sample_truth()) >= 0.95
    assert element(browser, "seed-count").text == "0 seeds"
    # The evolving contour was drawn while it streamed.
    assert len(browser.execute_script("return state.drawnSteps")) >= 3
    assert page_errors(browser) == []


def test_a_loop_outlines_the_sample(server, browser):
    open_sample(browser, server)
    element(browser, "tool-loop").click()
    assert element(browser, "tool-loop").get_attribute("aria-checked") == "true"
    (cx, cy), (ax, ay) = sample_scene._CENTRE, sample_scene._HALF_AXES
    def loop(t):
        return cx + (ax + 14) * np.cos(t) + 3 * np.sin(5 * t), cy + (ay + 11) * np.sin(t)
    drag_through(browser, list(zip(*loop(np.linspace(0, 2 * math.pi, 60)))))
    wait_for_text(browser, "message", lambda text: text.startswith("Done: Object 1"))
    outcome = selected(browser)
    # The seeds lie along the loop drawn (but for the rounding to screen pixels and to
    # whole seeds), a few pixels apart.
    path = np.column_stack(loop(np.linspace(0, 2 * math.pi, 4000)))
    nearest = [np.min(np.hypot(*(path - seed).T)) for seed in outcome["seeds"]]
    assert 20 <= len(outcome["seeds"]) <= 128 and max(nearest) < 1.5
    expected = snake.segment_detailed(sample_image(), outcome["seeds"])
    region = selected_region(browser, (192, 256))
    np.testing.assert_array_equal(region, expected.region)
    assert dice(region, sample_truth()) >= 0.95
    # Too small a loop (or box) makes no object and says why.
    drag_through(browser, [(20, 20), (23, 21), (21, 23), (20, 20)])
    assert element(browser, "message").text == "draw a larger loop around the object"
    assert browser.execute_script("return state.objects.length") == 1
    assert page_errors(browser) == []


def test_wheel_zooms_around_the_pointer_and_a_drag_pans(server, browser):
    open_sample(browser, server)
    fitted = browser.execute_script("return [state.scale, state.offset]")
    left, top, _, _, _ = view(browser)

    def wheel(x, y, delta):
        ActionChains(browser).scroll_from_origin(ScrollOrigin.from_viewport(x, y), 0, delta).perform()

    for x, y, delta in [(300, 420, -300), (700, 300, -300), (420, 500, 500)]:
        before, scale = image_under(browser, x, y), view(browser)[4]
        wheel(x, y, delta)
        after, zoomed = image_under(browser, x, y), view(browser)[4]
        assert (zoomed > scale) == (delta < 0)
        # The image point under the pointer stays under it, but for the half screen
        # pixel that the drawn offset is rounded by, before and after.
        assert np.hypot(*np.subtract(after, before)) <= 0.5 / scale + 0.5 / zoomed + 1e-9, \
            (before, after)
    assert element(browser, "zoom-value").text == f"{round(view(browser)[4] * 1000) / 10:g}%"

    # A drag with the middle button moves the image with the pointer, placing nothing.
    start = (int(left) + 400, int(top) + 300)
    under = image_under(browser, *start)
    for button_down in ("middle", "space"):
        end = (start[0] + 120, start[1] - 70)
        actions = ActionBuilder(browser)
        if button_down == "space":
            ActionChains(browser).key_down(Keys.SPACE).perform()
        actions.pointer_action.move_to_location(*start)
        actions.pointer_action.pointer_down(MouseButton.MIDDLE if button_down == "middle" else MouseButton.LEFT)
        actions.pointer_action.move_to_location(start[0] + 60, start[1] - 35)
        actions.pointer_action.move_to_location(*end)
        actions.pointer_action.pointer_up(MouseButton.MIDDLE if button_down == "middle" else MouseButton.LEFT)
        actions.perform()
        if button_down == "space":
            ActionChains(browser).key_up(Keys.SPACE).perform()
        assert np.allclose(image_under(browser, *end), under, atol=0.75 / view(browser)[4]), button_down
        under, start = image_under(browser, *end), end
    assert browser.execute_script("return [state.draft.length, state.objects.length]") == [0, 0]

    # F (and Fit) bring the whole image back, as it opened.
    press_keys(browser, "f")
    assert browser.execute_script("return [state.scale, state.offset]") == fitted
    assert page_errors(browser) == []


def test_the_keys(server, browser):
    open_sample(browser, server)
    zoom_to(browser, 200)
    press_keys(browser, "?")
    assert element(browser, "keys").is_displayed()
    listed = element(browser, "keys").text
    for words in ("Enter", "Esc", "Ctrl", "Delete", "N", "1 … 9", "Wheel", "Space"):
        assert words in listed
    press_keys(browser, Keys.ESCAPE)
    assert not element(browser, "keys").is_displayed()
    element(browser, "help").click()
    assert element(browser, "keys").is_displayed()
    element(browser, "keys-close").click()
    assert not element(browser, "keys").is_displayed()

    # Enter segments the seeds placed; Escape clears seeds being placed.
    click_pixels(browser, [(10, 10), (30, 12)], 2)
    press_keys(browser, Keys.ESCAPE)
    assert element(browser, "seed-count").text == "0 seeds"
    click_pixels(browser, SEEDS, 2)
    press_keys(browser, Keys.ENTER)
    wait_for_text(browser, "message", lambda text: text.startswith("Done: Object 1"))
    draw_box(browser, *SAMPLE_BOX)
    wait_for_text(browser, "message", lambda text: text.startswith("Done: Object 2"))

    # N and Shift+N go round the objects; Delete deletes the selected one.
    names = []
    for key in ("n", "n", "n", "N"):
        press_keys(browser, key)
        names.append(element(browser, "object-name").text)
    assert names == ["Object 1", "Object 2", "Object 1", "Object 2"]
    press_keys(browser, Keys.DELETE)
    assert [b.text for b in browser.find_elements(By.CSS_SELECTOR, "#objects button")] == \
        ["Object 1: settled"]
    # Ctrl+Z brings it back, Ctrl+Shift+Z (and Ctrl+Y) deletes it again.
    press_keys(browser, "z", held=[Keys.CONTROL])
    assert browser.execute_script("return state.objects.map((o) => o.name)") == ["Object 1", "Object 2"]
    assert element(browser, "object-name").text == "Object 2"
    press_keys(browser, "z", held=[Keys.CONTROL, Keys.SHIFT])
    assert browser.execute_script("return state.objects.map((o) => o.name)") == ["Object 1"]
    press_keys(browser, "z", held=[Keys.CONTROL])
    press_keys(browser, "y", held=[Keys.CONTROL])
    assert browser.execute_script("return state.objects.map((o) => o.name)") == ["Object 1"]

    # B and L choose what a drag draws; + and - zoom.
    press_keys(browser, "l")
    assert browser.execute_script("return state.tool") == "loop"
    press_keys(browser, "b")
    assert browser.execute_script("return state.tool") == "box"
    press_keys(browser, "+")
    assert element(browser, "zoom-value").text == "400%"
    press_keys(browser, "-", "-")
    assert element(browser, "zoom-value").text == "100%"

    # The digits pick a setting of the last sweep: the first a new object from the
    # seeds tried, the next that object again; also once the grid is closed.
    element(browser, "deselect").click()
    element(browser, "zoom-actual").click()
    click_pixels(browser, SEEDS, 1)
    element(browser, "try-settings").click()
    wait_for_text(browser, "message", lambda text: text.startswith("Tried 15 settings"))
    trials = snake.sweep(sample_image(), SEEDS)
    for digit in (2, 3):
        trial = trials[digit - 1]
        press_keys(browser, str(digit))
        wait_until(browser, f"state.selected && state.selected.spacing === {trial.spacing} &&"
                            f" state.selected.pressure === {trial.pressure} && !state.live")
        outcome = selected(browser)
        assert outcome["name"] == "Object 3"
        assert (outcome["stop"], outcome["steps"]) == (trial.stop, trial.steps)
        assert not element(browser, "sweep").is_displayed()
    assert browser.execute_script("return state.objects.length") == 2
    assert page_errors(browser) == []


def start_slow_evolution(browser):
    """The sample on the SVD solver at spacing 1: some 10 s, about 100 steps."""
    element(browser, "zoom-actual").click()
    click_pixels(browser, SEEDS, 1)
    set_range(browser, "spacing", Keys.HOME, 1, "1 px")
    show_advanced(browser)
    Select(element(browser, "solver")).select_by_value("svd")
    element(browser, "segment").click()
    WebDriverWait(browser, 60).until(lambda d: len(d.execute_script("return state.drawnSteps")) >= 2)


def visible(browser, id):
    """Whether the element shows (Selenium's is_displayed misses a closed fold)."""
    return browser.execute_script("return arguments[0].checkVisibility()", element(browser, id))


def show_advanced(browser):
    """Opens the Advanced fold, where the solver is: hidden until then."""
    if not visible(browser, "solver"):
        browser.find_element(By.CSS_SELECTOR, "#advanced summary").click()
    assert visible(browser, "solver")


@pytest.mark.parametrize("stop_with", ["button", "escape"])
def test_stop_ends_the_evolution_and_keeps_the_contour_reached(server, browser, stop_with):
    open_sample(browser, server)
    start_slow_evolution(browser)
    if stop_with == "button":
        element(browser, "stop").click()
    else:
        press_keys(browser, Keys.ESCAPE)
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


def page_state(browser):
    """What undo and redo restore: the seeds being placed, each object's seeds, points,
    contour and stop, and the object selected."""
    return browser.execute_script(
        "return {draft: state.draft, selected: state.selected && state.selected.name,"
        "  objects: state.objects.map((o) => ({name: o.name, seeds: o.seeds, points: o.points,"
        "    contour: o.contour, edited: o.edited, stop: o.summary.stop,"
        "    region: o.summary.region_pixels}))}")


def test_undo_and_redo_across_seeds_drags_outlines_edits_and_deletions(server, browser):
    open_sample(browser, server)
    zoom_to(browser, 200)
    scale = 2
    corners = [(60, 50), (190, 52), (186, 150), (64, 146)]
    states = []

    def step(action):
        states.append(page_state(browser))
        action()

    def drag_point(start, end):
        drag(browser, start, end)
        wait_until(browser, "state.objects.every((o) => !o.dragging)")

    for corner in corners[:3] + [(120, 170)]:
        step(lambda: click_pixels(browser, [corner], scale))
    step(lambda: drag(browser, (120.5, 170.5), (64.5, 146.5)))  # a seed of the draft moved
    assert browser.execute_script("return state.draft") == [list(c) for c in corners]

    def outline_clicked():
        press_keys(browser, Keys.ENTER)
        wait_for_text(browser, "message", lambda text: text.startswith("Done: Object 1"))
    step(outline_clicked)

    def outline_boxed():
        draw_box(browser, *SAMPLE_BOX)
        wait_for_text(browser, "message", lambda text: text.startswith("Done: Object 2"))
    step(outline_boxed)

    element(browser, "objects").find_elements(By.TAG_NAME, "button")[0].click()
    point = browser.execute_script("return state.selected.points[0]")
    step(lambda: drag_point(point, (point[0] + 8, point[1])))  # a contour point: an edit
    seed = browser.execute_script("return state.selected.seeds[1]")
    step(lambda: drag_point([v + 0.5 for v in seed], (seed[0] + 5.5, seed[1] + 6.5)))
    element(browser, "objects").find_elements(By.TAG_NAME, "button")[1].click()
    step(lambda: press_keys(browser, Keys.DELETE))
    states.append(page_state(browser))
    assert len(states) == 11
    last = states[-1]
    assert [o["name"] for o in last["objects"]] == ["Object 1"] and last["objects"][0]["edited"]
    assert last["objects"][0]["seeds"][1] == [seed[0] + 5, seed[1] + 6]

    # Back, one step at a time, to the empty page; then forward to the end.
    for expected in reversed(states[:-1]):
        element(browser, "undo").click()
        assert page_state(browser) == expected
    assert element(browser, "undo").get_attribute("disabled") == "true"
    for expected in states[1:]:
        press_keys(browser, "z", held=[Keys.CONTROL, Keys.SHIFT])
        wait_until(browser, "state.objects.every((o) => !o.dragging)")
        assert page_state(browser) == expected
    assert element(browser, "redo").get_attribute("disabled") == "true"
    # A new change after an undo drops what could be redone.
    press_keys(browser, "z", held=[Keys.CONTROL])
    click_pixels(browser, [(5, 5)], scale)
    assert element(browser, "redo").get_attribute("disabled") == "true"
    assert page_errors(browser) == []


def test_the_settings_in_plain_words_with_the_solver_under_advanced(server, browser):
    open_page(browser, server)
    words = browser.execute_script("return document.body.textContent")
    assert "CSS pixels" not in words and "⌊" not in words
    for setting in browser.find_elements(By.CSS_SELECTOR, ".setting"):
        if setting.is_displayed():
            assert setting.find_element(By.CSS_SELECTOR, ".explain").text
    # The solver is folded away; the server's modes are offered, its default chosen and
    # said in a line.
    assert not visible(browser, "solver")
    assert visible(browser, "mode")
    assert Select(element(browser, "mode")).first_selected_option.text == \
        _defaults.MODE_WORDS[_defaults.MODE][0]
    assert element(browser, "mode-explanation").text == _defaults.MODE_WORDS[_defaults.MODE][1]
    assert browser.execute_script("return settings()") == {
        "spacing": 2, "pressure": -0.3, "solver": "banded", "mode": _defaults.MODE}
    show_advanced(browser)
    assert [o.text for o in Select(element(browser, "solver")).options] == \
        ["banded (fast)", "SVD (original, slow)"]
    assert element(browser, "solver").find_element(By.XPATH, "..").find_element(
        By.CSS_SELECTOR, ".explain").text.startswith("How each step is computed")
    # Defaults that list modes show the choice, with its explanation, and send it.
    browser.execute_script(
        "takeDefaults({spacing: 2, pressure: -0.3, solver: 'banded', solvers: ['banded', 'svd'],"
        "  fewest_seeds: 3, mode: 'b', modes: ['a', {name: 'b', title: 'Edges and regions',"
        "  explanation: 'Follows edges where they are strong.'}]})")
    assert visible(browser, "mode")
    assert Select(element(browser, "mode")).first_selected_option.text == "Edges and regions"
    assert element(browser, "mode-explanation").text == "Follows edges where they are strong."
    assert browser.execute_script("return requestSettings(settings())") == {
        "spacing": 2, "pressure": -0.3, "solver": "banded", "mode": "b"}
    Select(element(browser, "mode")).select_by_value("a")
    assert element(browser, "mode-explanation").text == ""
    assert page_errors(browser) == []


def test_a_large_image_is_fitted_and_clicks_map_through_the_fit(server, browser, tmp_path):
    path = tmp_path / "large.png"
    assert cv2.imwrite(str(path), np.tile(np.arange(1600, dtype=np.uint16) % 256,
                                          (1200, 1)).astype(np.uint8))
    browser.get(server.url)
    open_file(browser, path, "1600 × 1200")
    assert_fitted(browser, 1600, 1200)
    left, top, image_left, image_top, scale = view(browser)
    assert scale < 1
    points = [(round(left + image_left) + dx, round(top + image_top) + dy)
              for dx, dy in [(3, 4), (101, 7), (377, 333)]]
    actions = ActionBuilder(browser)
    for x, y in points:
        actions.pointer_action.move_to_location(x, y)
        actions.pointer_action.click()
    actions.perform()
    seeds = browser.execute_script("return state.draft")
    assert seeds == [[int((x - left - image_left) // scale), int((y - top - image_top) // scale)]
                     for x, y in points]


# A box around the ellipse of radii 280 and 250 at the middle of a 1024 x 1024 image.
LARGE_BOX = ((200, 230), (824, 794))


def large_scene(folder):
    """A 1024 x 1024 noisy ellipse (LARGE_BOX is around it) as a PNG file."""
    y, x = np.mgrid[:1024, :1024]
    inside = ((x - 512) / 280) ** 2 + ((y - 512) / 250) ** 2 <= 1
    grey = np.where(inside, 170.0, 60.0) + np.random.default_rng(1).normal(0, 12, (1024, 1024))
    path = folder / "large.png"
    cv2.imwrite(str(path), np.clip(np.rint(grey), 0, 255).astype(np.uint8))
    return path


def box_to_first_contour(browser, box):
    """Milliseconds from the end of a box gesture (its pointer up) to the first
    evolving contour drawn, once the box's object is done."""
    count = browser.execute_script("return state.objects.length")
    draw_box(browser, *box)
    wait_until(browser, f"state.objects.length === {count + 1} && !state.live", timeout=120)
    return browser.execute_script("return state.firstDrawn")


def test_box_end_to_first_contour_on_a_prepared_large_image(server, browser, tmp_path):
    """Recorded, not asserted (speed is measured, see page_timing.py): the time from
    the end of a box to the first contour drawn on a 1024 x 1024 image that the server
    has prepared already."""
    open_page(browser, server)
    open_file(browser, large_scene(tmp_path), "1024 × 1024")
    box_to_first_contour(browser, LARGE_BOX)  # the first prepares the image
    times = [box_to_first_contour(browser, LARGE_BOX) for _ in range(3)]
    print(f"\nbox end -> first contour drawn, 1024 x 1024 prepared: "
          f"{', '.join(f'{t:.0f}' for t in times)} ms")
    assert all(t > 0 for t in times)
    assert page_errors(browser) == []


def test_boxes_around_coins_and_the_screenshots_of_one(server, browser, tmp_path):
    image, first_seeds, second_seeds = two_coins()
    path = tmp_path / "coins.png"
    assert cv2.imwrite(str(path), image)
    open_page(browser, server)
    open_file(browser, path, "384 × 303")
    screenshots = os.environ.get("SNAKE_WEB_SCREENSHOT")
    for k, (cx, cy) in enumerate([(213, 52), (155, 50)]):
        corners = [(cx - 34, cy - 34), (cx + 34, cy + 34)]
        draw_box(browser, *corners, release=False)
        if screenshots and k == 1:
            (Path(screenshots).parent / "page-box.png").write_bytes(browser.get_screenshot_as_png())
        seeds = browser.execute_script("return gestureSeeds(state.pointer)")
        release_pointer(browser)
        wait_for_text(browser, "message", lambda text: text.startswith(f"Done: Object {k + 1}"))
        expected = snake.segment_detailed(image, seeds)
        np.testing.assert_array_equal(selected_region(browser, image.shape), expected.region)
    if screenshots:
        (Path(screenshots).parent / "page-outline.png").write_bytes(browser.get_screenshot_as_png())
    assert page_errors(browser) == []


def test_an_opened_tiff_is_shown_in_colour(server, browser, tmp_path):
    grey = sample_image()
    colour = np.dstack([grey // 3, grey, 255 - grey])  # BGR
    path = tmp_path / "scene.tiff"
    assert cv2.imwrite(str(path), colour)
    browser.get(server.url)
    size = open_file(browser, path, "256 × 192")
    assert size == "256 × 192 (colour, segmented in grey)"
    assert element(browser, "image-name").text == "scene.tiff"
    element(browser, "zoom-actual").click()
    np.testing.assert_array_equal(shown_image(browser, 256, 192)[:, :, :3], colour[:, :, ::-1])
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
