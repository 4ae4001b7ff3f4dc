"""The sweep on scikit-image's photographs (Debian's python3-skimage), as a user runs it.

    SNAKE_LIBRARY=build/src/libsnake.so /usr/bin/python3 python/benchmarks/sweep_photographs.py \\
        [--repeat 5] [--montage docs/sweep-photographs.png]

For each photograph of tests/photographs.py (a coin, the cameraman's head, the
astronaut's face, the cell, seeds placed loosely around each): the time of a sweep of
the default grid (the median of --repeat), the setting ranked first, and each
setting's stop, steps and time on its own (the best of three calls). Then every coin of the coins photograph, seeded by a ring at 1.5
times its radius: how many of them each setting outlines (Dice of 0.9 or more against
the coin found by Otsu's threshold) and how many the first-ranked setting does.
--montage draws each photograph's seeds (cyan) and first-ranked contour (red).
"""

import argparse
import math
import statistics
import sys
import time
from collections import Counter
from pathlib import Path

import cv2
import numpy as np

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE.parent / "tests"))
import snake  # noqa: E402
from photographs import PHOTOGRAPHS, dice, ring  # noqa: E402


def timed_sweep(image, seeds, repeat):
    times = []
    for _ in range(repeat):
        started = time.perf_counter()
        trials = snake.sweep(image, seeds)
        times.append(time.perf_counter() - started)
    return trials, statistics.median(times)


def alone(image, seeds, trial, repeat=3):
    """Milliseconds of the setting's call on its own, the best of a few."""
    times = []
    for _ in range(repeat):
        started = time.perf_counter()
        snake.segment_detailed(image, seeds, trial.spacing, trial.pressure)
        times.append(time.perf_counter() - started)
    return 1000 * min(times)


def coins_outlined():
    """(outlined per setting, outlined by the first-ranked, coins) over the coins."""
    from scipy import ndimage
    from skimage.filters import threshold_otsu

    image = PHOTOGRAPHS[0].load()
    found = ndimage.binary_fill_holes(ndimage.binary_opening(image > threshold_otsu(image),
                                                             iterations=2))
    labels, count = ndimage.label(found)
    per_setting, first, coins = Counter(), 0, 0
    for label in range(1, count + 1):
        coin = labels == label
        ys, xs = np.nonzero(coin)
        radius = math.sqrt(coin.sum() / math.pi)
        # Too small to be a coin, or two coins that touch (not round).
        if coin.sum() < 300 or np.ptp(xs) > 2.6 * radius:
            continue
        coins += 1
        trials = snake.sweep(image, ring(xs.mean(), ys.mean(), 1.5 * radius))
        for rank, trial in enumerate(trials):
            outlined = dice(trial.region, coin) >= 0.9
            per_setting[trial.spacing, trial.pressure] += outlined
            first += outlined and rank == 0
    return per_setting, first, coins


def montage(results, path, side=300):
    tiles = []
    for photo, image, trials in results:
        best = trials[0]
        xs, ys = zip(*photo.seeds)
        margin = 25
        left, top = max(min(xs) - margin, 0), max(min(ys) - margin, 0)
        right, bottom = min(max(xs) + margin, image.shape[1]), min(max(ys) + margin, image.shape[0])
        scale = side / max(bottom - top, right - left)
        crop = cv2.resize(cv2.cvtColor(image[top:bottom, left:right], cv2.COLOR_GRAY2BGR),
                          (round((right - left) * scale), round((bottom - top) * scale)))

        def polygon(points, offset):  # image coordinates on the enlarged crop
            return [np.round((np.asarray(points) + offset - (left, top)) * scale).astype(np.int32)]

        cv2.polylines(crop, polygon(photo.seeds, 0.5), True, (255, 220, 0), 1, cv2.LINE_AA)
        cv2.polylines(crop, polygon(best.points, 0.0), True, (0, 0, 255), 2, cv2.LINE_AA)
        tile = np.full((side + 62, side, 3), 255, np.uint8)
        tile[:crop.shape[0], (side - crop.shape[1]) // 2:][:, :crop.shape[1]] = crop
        for row, text in enumerate([f"{photo.name}: {photo.target}",
                                    f"first: spacing {best.spacing}, pressure {best.pressure:g}",
                                    f"{best.stop} after {best.steps} steps"]):
            cv2.putText(tile, text, (6, side + 18 + 19 * row), cv2.FONT_HERSHEY_SIMPLEX, 0.48,
                        (30, 30, 30), 1, cv2.LINE_AA)
        tiles.append(tile)
    gap = np.full((tiles[0].shape[0], 8, 3), 255, np.uint8)
    sheet = np.hstack([part for tile in tiles for part in (tile, gap)][:-1])
    assert cv2.imwrite(str(path), sheet)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--montage", type=Path)
    arguments = parser.parse_args()
    results = []
    for photo in PHOTOGRAPHS:
        image = photo.load()
        trials, seconds = timed_sweep(image, photo.seeds, arguments.repeat)
        results.append((photo, image, trials))
        best = trials[0]
        print(f"{photo.name} {image.shape[1]} x {image.shape[0]} ({photo.target}): sweep of "
              f"{len(trials)} in {seconds:.3f} s; first: spacing {best.spacing}, pressure "
              f"{best.pressure:g}, {best.stop} after {best.steps} steps")
        print("   each alone: " + ", ".join(
            f"{t.spacing}/{t.pressure:g} {t.stop} {t.steps} {alone(image, photo.seeds, t):.0f} ms"
            for t in sorted(trials, key=lambda t: (t.spacing, t.pressure))))
    per_setting, first, coins = coins_outlined()
    print(f"coins outlined (Dice >= 0.9) of {coins}: first-ranked {first}; by setting: " +
          ", ".join(f"{s}/{p:g} {n}" for (s, p), n in sorted(per_setting.items(),
                                                              key=lambda kv: -kv[1])))
    if arguments.montage:
        montage(results, arguments.montage)
        print(f"wrote {arguments.montage}")


if __name__ == "__main__":
    main()
