"""Images per second of python3 -m snake batch against a plain loop of snake.segment.

    SNAKE_LIBRARY=build/src/libsnake.so /usr/bin/python3 python/benchmarks/batch_throughput.py \
        [--jobs 200] [--workers 1,15] [--repeat 1]

Generates JOBS 256 x 256 scenes (a bright ellipse of random size and place on a noisy
background, seeds on a ring around it) as PNG files with a manifest, then times:
  loop      snake.segment on each image already in memory, one after the other;
  job loop  what a batch job does, in one process: decode the PNG, segment_detailed,
            fill the region, encode both pictures;
  batch     the batch command on a local cluster of each worker count, started
            beforehand as the command starts it (its start-up is timed apart).
The overhead per job is a one-worker batch's time per job less the loop's.
"""

import argparse
import contextlib
import io
import os
import sys
import tempfile
import time
from pathlib import Path

import cv2
import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import snake  # noqa: E402
from snake import _batch, _batch_job  # noqa: E402
from snake.__main__ import main  # noqa: E402

SIZE = 256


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
    """Writes the scenes and their manifest; returns the manifest and the scenes."""
    rng = np.random.default_rng(2024)
    scenes, lines = [], ["image,seeds,spacing,pressure"]
    for index in range(count):
        image, seeds = scene(rng)
        name = f"scene-{index:04d}.png"
        cv2.imwrite(str(folder / name), image)
        scenes.append((folder / name, image, seeds))
        lines.append(f'{name},"{" ".join(f"{x},{y}" for x, y in seeds)}",5,0')
    manifest = folder / "manifest.csv"
    manifest.write_text("\n".join(lines) + "\n")
    return manifest, scenes


def timed(work):
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


def plain_loop(scenes):
    with open(os.devnull, "w") as sink:
        saved = os.dup(1)
        os.dup2(sink.fileno(), 1)  # the library's "a1" lines
        try:
            return timed(lambda: [snake.segment(image, seeds, 5, 0.0)
                                  for _, image, seeds in scenes])
        finally:
            os.dup2(saved, 1)
            os.close(saved)


def job_loop(scenes):
    return timed(lambda: [_batch_job.run_job(path.read_bytes(), ".png", seeds, 5, 0.0)
                          for path, _, seeds in scenes])


def batch(manifest, workers, out):
    """(cluster start-up, batch) seconds, on the local cluster that the command
    itself would start."""
    start = time.perf_counter()
    with _batch._client(argparse.Namespace(scheduler=None, workers=workers)) as client:
        started = time.perf_counter() - start
        with contextlib.redirect_stdout(io.StringIO()):  # the command's summary
            seconds = timed(lambda: main(["batch", str(manifest), "--out", str(out),
                                          "--scheduler", client.scheduler.address]))
    return started, seconds


def report(label, seconds, jobs, extra=""):
    print(f"{label:24s} {seconds:8.2f} s {jobs / seconds:8.2f} images/s "
          f"{seconds / jobs * 1000:8.1f} ms/job {extra}", flush=True)


def main_benchmark():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", type=int, default=200)
    parser.add_argument("--workers", default=f"1,{len(os.sched_getaffinity(0))}",
                        help="comma-separated worker counts")
    parser.add_argument("--repeat", type=int, default=1,
                        help="times each is run; the fastest counts (others' load varies)")
    arguments = parser.parse_args()
    jobs, repeat = arguments.jobs, range(arguments.repeat)
    print(f"{jobs} scenes of {SIZE} x {SIZE}, best of {arguments.repeat}; load average "
          f"before: {' '.join(f'{v:.1f}' for v in os.getloadavg())}", flush=True)
    with tempfile.TemporaryDirectory() as folder:
        manifest, scenes = write_scenes(Path(folder), jobs)
        loop = min(plain_loop(scenes) for _ in repeat)
        report("loop of segment", loop, jobs)
        report("loop of batch jobs", min(job_loop(scenes) for _ in repeat), jobs)
        for workers in map(int, arguments.workers.split(",")):
            started, seconds = min((batch(manifest, workers, Path(folder) / f"out-{workers}-{run}")
                                    for run in repeat), key=lambda times: times[1])
            overhead = (seconds - loop) / jobs * 1000
            report(f"batch, {workers} worker{'s' if workers > 1 else ''}", seconds, jobs,
                   f"(cluster start {started:.1f} s"
                   + (f", overhead {overhead:+.1f} ms/job)" if workers == 1 else ")"))
    print(f"load average after: {' '.join(f'{v:.1f}' for v in os.getloadavg())}")


if __name__ == "__main__":
    main_benchmark()
