"""Calls of snake.segment from several threads at once against the same calls one
after another: the package no longer serialises calls.

    SNAKE_LIBRARY=build/src/libsnake.so /usr/bin/python3 python/benchmarks/threads.py \
        [--threads 8] [--calls 8] [--solver banded]

Each of THREADS threads makes CALLS calls on 256 x 256 scenes (those of
batch_throughput.py); the serial pass makes the same THREADS * CALLS calls in one
thread. The results must be the same (tests/test_segment.py checks that); this
reports the wall times and their ratio.
"""

import argparse
import sys
import threading
import time
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import snake  # noqa: E402
from batch_throughput import scene  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--calls", type=int, default=8)
    parser.add_argument("--solver", default="banded", choices=("banded", "svd"))
    arguments = parser.parse_args()
    rng = np.random.default_rng(7)
    scenes = [scene(rng, 256) for _ in range(arguments.threads * arguments.calls)]

    def call(image, seeds):
        return snake.segment(image, seeds, 5, 0.0, solver=arguments.solver)

    call(*scenes[0])  # load the library first
    start = time.perf_counter()
    serial = [call(*s) for s in scenes]
    serial_seconds = time.perf_counter() - start

    results = [None] * len(scenes)

    def run(first):
        for index in range(first, len(scenes), arguments.threads):
            results[index] = call(*scenes[index])

    threads = [threading.Thread(target=run, args=(k,)) for k in range(arguments.threads)]
    start = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    threaded_seconds = time.perf_counter() - start
    same = all(np.array_equal(a, b) for a, b in zip(serial, results))
    print(f"{len(scenes)} calls ({arguments.solver}): serial {serial_seconds:.2f} s, "
          f"{arguments.threads} threads {threaded_seconds:.2f} s "
          f"({serial_seconds / threaded_seconds:.1f} x); results the same: {same}")


if __name__ == "__main__":
    main()
