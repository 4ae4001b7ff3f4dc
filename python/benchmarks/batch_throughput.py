"""Jobs per second of python3 -m snake batch, today's against the one before the
front ends moved onto mainSnakeWithOptions, on the same manifest in the same run.

    SNAKE_LIBRARY=build/src/libsnake.so /usr/bin/python3 python/benchmarks/batch_throughput.py \
        [--jobs 200] [--layouts 15x1,5x3,3x5,1x15] [--repeat 1] [--baseline fe5dd55]

Generates JOBS 256 x 256 scenes (a bright ellipse of random size and place on a noisy
background, seeds on a ring around it, spacing 5 and pressure 0) as PNG files with a
manifest, then runs the batch command in a process of its own:
  baseline  the package as it was at the commit --baseline (extracted with git
            archive): mainSnake with the SVD and the pause, its diagnostic line read
            by pointing standard output at a file, one worker process per core with
            one thread each;
  now       this package, banded solver and no pause, on each local cluster layout
            PROCESSESxTHREADS of --layouts.
Both run against the library named by SNAKE_LIBRARY. The rate is the batch's own
final progress line: jobs done over the time from the first job's start, so the
cluster's start-up is left out. The best of --repeat runs counts.
"""

import argparse
import os
import re
import subprocess
import sys
import tarfile
import tempfile
from io import BytesIO
from pathlib import Path

import cv2
import numpy as np

PYTHON_DIR = Path(__file__).resolve().parent.parent
SIZE = 256
RATE = re.compile(r"(\d+)/(\d+) done, (\d+) failed, ([\d.]+) jobs/s")


def scene(rng):
    """(image, seeds) of one generated scene."""
    cx, cy = rng.uniform(100, 156, 2)
    ax, ay = rng.uniform(35, 60, 2)
    y, x = np.mgrid[:SIZE, :SIZE]
    inside = ((x - cx) / ax) ** 2 + ((y - cy) / ay) ** 2 <= 1
    grey = np.where(inside, 180.0, 50.0) + rng.normal(0, 8, (SIZE, SIZE))
    angles = np.linspace(0, 2 * np.pi, 12, endpoint=False)
    seeds = [(int(round(cx + (ax + 10) * np.cos(a))), int(round(cy + (ay + 10) * np.sin(a))))
             for a in angles]
    return np.clip(np.rint(grey), 0, 255).astype(np.uint8), seeds


def write_scenes(folder, count):
    """Writes the scenes and their manifest; returns the manifest."""
    rng = np.random.default_rng(2024)
    lines = ["image,seeds,spacing,pressure"]
    for index in range(count):
        image, seeds = scene(rng)
        name = f"scene-{index:04d}.png"
        cv2.imwrite(str(folder / name), image)
        lines.append(f'{name},"{" ".join(f"{x},{y}" for x, y in seeds)}",5,0')
    manifest = folder / "manifest.csv"
    manifest.write_text("\n".join(lines) + "\n")
    return manifest


def extract_package(commit, folder):
    """The package's folder as it was at `commit`, or None when git cannot give it."""
    archive = subprocess.run(["git", "-C", str(PYTHON_DIR), "archive", commit, "snake"],
                             capture_output=True)
    if archive.returncode != 0:
        print(f"no baseline: git archive {commit}: {archive.stderr.decode().strip()}")
        return None
    with tarfile.open(fileobj=BytesIO(archive.stdout)) as tar:
        tar.extractall(folder)
    return folder


def batch_rate(package_dir, manifest, out, arguments):
    """(jobs/s, failed) of one batch run, from its last progress line."""
    environment = dict(os.environ, PYTHONPATH=str(package_dir))
    run = subprocess.run([sys.executable, "-m", "snake", "batch", str(manifest), "--out",
                          str(out), *arguments], capture_output=True, text=True,
                         env=environment, cwd=package_dir)
    found = RATE.findall(run.stderr)
    if not found:
        raise RuntimeError(f"no progress line from the batch:\n{run.stderr[-2000:]}")
    done, total, failed, rate = found[-1]
    return float(rate), int(failed)


def best(runs):
    return max(runs, key=lambda result: result[0])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", type=int, default=200)
    cores = len(os.sched_getaffinity(0))
    parser.add_argument("--layouts", default=f"{cores}x1,5x3,3x5,1x{cores}",
                        help="comma-separated PROCESSESxTHREADS of the local cluster")
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--baseline", default="fe5dd55",
                        help="the commit whose package is the baseline")
    arguments = parser.parse_args()
    print(f"{arguments.jobs} scenes of {SIZE} x {SIZE}, {cores} cores, best of "
          f"{arguments.repeat}; load average before: "
          f"{' '.join(f'{v:.1f}' for v in os.getloadavg())}", flush=True)
    with tempfile.TemporaryDirectory() as folder:
        folder = Path(folder)
        manifest = write_scenes(folder, arguments.jobs)
        baseline_rate = None
        old = extract_package(arguments.baseline, folder / "baseline")
        if old is not None:
            baseline_rate, failed = best(
                batch_rate(old, manifest, folder / f"old-{k}", ["--workers", str(cores)])
                for k in range(arguments.repeat))
            print(f"baseline {arguments.baseline}, {cores}x1: {baseline_rate:8.2f} jobs/s "
                  f"({failed} failed)", flush=True)
        for layout in arguments.layouts.split(","):
            processes, threads = layout.split("x")
            rate, failed = best(
                batch_rate(PYTHON_DIR, manifest, folder / f"new-{layout}-{k}",
                           ["--workers", processes, "--threads", threads])
                for k in range(arguments.repeat))
            ratio = f", {rate / baseline_rate:6.1f} x the baseline" if baseline_rate else ""
            print(f"now, {layout:>8s}:        {rate:8.2f} jobs/s ({failed} failed){ratio}",
                  flush=True)
    print(f"load average after: {' '.join(f'{v:.1f}' for v in os.getloadavg())}")


if __name__ == "__main__":
    main()
