"""How soon the page shows a moving contour and how soon it is done, in headless
Chromium against python3 -m snake serve (needs chromium, chromium-driver and
python3-selenium, which ./run.sh test installs).

    SNAKE_LIBRARY=build/src/libsnake.so /usr/bin/python3 python/benchmarks/page_timing.py \
        [--repeat 5]

Cases, each the best of --repeat Segments:
  sample  the page's sample with the browser test's eight seeds and the defaults;
  large   a 1024 x 1024 noisy ellipse with a 24-corner seed polygon of about 2000
          pixels around it, spacing 2: the first Segment after the file was opened
          (once: the server knows the file afterwards);
  second  a second object on that opened image: a disk of radius 60 in its corner,
          a 16-corner seed polygon around it, spacing 2;
  box     a box dragged around the large ellipse on that opened image, the page's
          defaults (the box 624 x 564, its seeds 64 on the rounded box inside it).
For each: the time from pressing Segment (for the box, from the end of the drag, its
pointer up) to the first evolving contour drawn on the canvas, to the final region
shown (the page plays the steps back one an animation frame, so this includes that
playback), and the library call's own time. Both on a server that keeps no prepared
image (--prepared-memory 0: every request does the image work, as before the server
kept them) and on one with the default memory, in the same run.
"""

import argparse
import sys
import tempfile
from pathlib import Path

import cv2
import numpy as np

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE.parent / "tests"))
from test_web_browser import (LARGE_BOX, SEEDS, WINDOW, box_to_first_contour, element,  # noqa: E402
                              wait_for_text)
from web_server import running_server  # noqa: E402
from snake import _defaults  # noqa: E402
from selenium import webdriver  # noqa: E402


def large_scene(folder):
    y, x = np.mgrid[:1024, :1024]
    inside = ((x - 512) / 280) ** 2 + ((y - 512) / 250) ** 2 <= 1
    inside |= (x - 130) ** 2 + (y - 130) ** 2 <= 60 ** 2
    grey = np.where(inside, 170.0, 60.0) + np.random.default_rng(1).normal(0, 12, (1024, 1024))
    path = folder / "large.png"
    cv2.imwrite(str(path), np.clip(np.rint(grey), 0, 255).astype(np.uint8))
    angles = np.linspace(0, 2 * np.pi, 24, endpoint=False)
    seeds = [[int(512 + 330 * np.cos(a)), int(512 + 310 * np.sin(a))] for a in angles]
    corners = np.linspace(0, 2 * np.pi, 16, endpoint=False)
    second = [[int(130 + 85 * np.cos(a)), int(130 + 85 * np.sin(a))] for a in corners]
    return path, seeds, second


def browser(profile):
    options = webdriver.ChromeOptions()
    for flag in ("--headless", "--disable-gpu", "--no-sandbox", f"--user-data-dir={profile}",
                 "--window-size={},{}".format(*WINDOW)):
        options.add_argument(flag)
    return webdriver.Chrome(options=options)


def latest_run(driver):
    return driver.execute_script(
        "return [state.firstDrawn, state.finishedAfter, state.selected.summary.seconds * 1000,"
        " state.selected.summary.steps, state.selected.summary.contour_points]")


def segment_once(driver, seeds, spacing):
    driver.execute_script("changeDraft((s) => s.splice(0, s.length, ...arguments[0]));"
                          "document.getElementById('spacing').value = arguments[1];",
                          seeds, spacing)
    element(driver, "segment").click()
    wait_for_text(driver, "message", lambda text: text.startswith("Done"), timeout=120)
    return latest_run(driver)


def box_once(driver):
    driver.execute_script("document.getElementById('spacing').value = arguments[0];",
                          _defaults.SPACING)
    box_to_first_contour(driver, LARGE_BOX)
    return latest_run(driver)


def measure(folder, path, large_seeds, second_seeds, repeat, options):
    """The runs of each case on a server started with `options`."""
    with running_server(folder, options=options) as server:
        driver = browser(folder / "profile")
        try:
            driver.get(server.url)
            wait_for_text(driver, "spacing-value", lambda text: text.endswith(" px"))
            element(driver, "sample").click()
            wait_for_text(driver, "image-size", lambda text: text.startswith("256 × 192"))
            runs = {"sample": [segment_once(driver, [list(s) for s in SEEDS], _defaults.SPACING)
                               for _ in range(repeat)]}
            element(driver, "file").send_keys(str(path))
            wait_for_text(driver, "image-size", lambda text: text.startswith("1024 × 1024"))
            runs["large"] = [segment_once(driver, large_seeds, 2)]
            runs["second"] = [segment_once(driver, second_seeds, 2) for _ in range(repeat)]
            runs["box"] = [box_once(driver) for _ in range(repeat)]
        finally:
            driver.quit()
    return runs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=5)
    arguments = parser.parse_args()
    results = {}
    with tempfile.TemporaryDirectory() as folder:
        folder = Path(folder)
        path, large_seeds, second_seeds = large_scene(folder)
        for server, options in (("keeping no prepared image", ["--prepared-memory", "0"]),
                                ("keeping prepared images", [])):
            results[server] = measure(folder, path, large_seeds, second_seeds,
                                      arguments.repeat, options)
    for server, runs in results.items():
        print(f"server {server}:")
        for name, measured in runs.items():
            first, done, call, steps, points = min(measured, key=lambda run: run[1])
            print(f"  {name:7s} first contour {first:7.1f} ms, done {done:7.1f} ms, library call "
                  f"{call:7.1f} ms ({steps} steps, {points} points); first contour of each run: "
                  f"{', '.join(f'{run[0]:.0f}' for run in measured)} ms")


if __name__ == "__main__":
    main()
