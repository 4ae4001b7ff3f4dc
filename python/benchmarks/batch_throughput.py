"""Jobs per second of python3 -m snake batch as a share of what the machine can do,
for the package at --baseline (its client read every image and wrote every file)
and for this one (its workers do), in the same run.

    SNAKE_LIBRARY=build/src/libsnake.so /usr/bin/python3 python/benchmarks/batch_throughput.py \\
        [--sizes 256:10000,1024:600] [--clusters local,distributed] [--layout 15x1] \\
        [--local-layouts 5x3,8x2] [--memory 10000,100000] [--baseline a7f901b] \\
        [--skip-baseline]

For each SIZE:JOBS, writes 60 scenes of SIZE x SIZE (a bright ellipse of random size
and place on a noisy background, seeds on a ring around it, spacing 5 and pressure
0) as PNG files, and a manifest of JOBS rows, each naming a hard link of its own to
one of them: distinct files, as a data set has, without JOBS images on disk.

  bound   one job's whole work in one process, as a worker does it (read the
          image, segment it, write its three files: _batch_job.run_task, OpenCV's
          own threads off), timed one job after another over the first jobs of the
          manifest; the number of cores divided by that time is the most jobs a
          second the machine can do. Other work on a shared machine moves it, so
          each run is set against the mean of the bound just before and just after
          it, which its line shows.
  pool    the jobs on as many plain processes as cores (multiprocessing, no Dask):
          how far from the bound the machine itself stays when all cores work.
  rate    jobs over the time from the first job's start to its last (the
          cluster's start-up and shut-down left out), on a local cluster (each
          package's default layout, and --local-layouts for this one) and on a
          distributed one of --layout: `dask scheduler` and `dask worker --nworkers
          P --nthreads T` started here as docs/batch.md runs them, warmed by a one-job
          batch.
  CPU     of the client, the scheduler and the workers while the jobs ran
          (batch_probe.py); with a local cluster the scheduler runs in the client.

Then Dask's own cost a task (no-op tasks, a few per thread in flight, the next
submitted as one finishes, as the batch does), which sets the task size, and the
client's peak memory and rate for --memory jobs of a 16 x 16 image, and its peak
memory and time resuming that run with every job done.
"""

import argparse
import json
import logging
import os
import subprocess
import sys
import tarfile
import tempfile
import time
from io import BytesIO
from pathlib import Path

import cv2
import numpy as np

PYTHON_DIR = Path(__file__).resolve().parent.parent
CORES = len(os.sched_getaffinity(0))
PROBE = Path(__file__).resolve().parent / "batch_probe.py"
DISTINCT_SCENES = 60
SPACING, PRESSURE = 5, 0


def scene(rng, size):
    """(image, seeds) of one generated scene of size x size."""
    scale = size / 256
    cx, cy = rng.uniform(100 * scale, 156 * scale, 2)
    ax, ay = rng.uniform(35 * scale, 60 * scale, 2)
    y, x = np.mgrid[:size, :size]
    inside = ((x - cx) / ax) ** 2 + ((y - cy) / ay) ** 2 <= 1
    grey = np.where(inside, 180.0, 50.0) + rng.normal(0, 8, (size, size))
    angles = np.linspace(0, 2 * np.pi, 12, endpoint=False)
    ring = 10 * scale
    seeds = [(int(round(cx + (ax + ring) * np.cos(a))), int(round(cy + (ay + ring) * np.sin(a))))
             for a in angles]
    return np.clip(np.rint(grey), 0, 255).astype(np.uint8), seeds


def write_manifest(folder, scenes, jobs):
    """Writes the scenes' images, a hard link a job and the manifest; returns the
    manifest and the jobs' (path, seeds)."""
    folder.mkdir(parents=True)
    for index, (image, _) in enumerate(scenes):
        cv2.imwrite(str(folder / f"scene-{index:03d}.png"), image)
    lines, listed = ["image,seeds,spacing,pressure"], []
    for job in range(jobs):
        source = job % len(scenes)
        name = f"job-{job:06d}.png"
        os.link(folder / f"scene-{source:03d}.png", folder / name)
        seeds = scenes[source][1]
        lines.append(f'{name},"{" ".join(f"{x},{y}" for x, y in seeds)}",{SPACING},{PRESSURE}')
        listed.append((folder / name, seeds))
    manifest = folder / "manifest.csv"
    manifest.write_text("\n".join(lines) + "\n")
    return manifest, listed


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


class Bound:
    """Cores over one job's whole work in one process: measured again around every
    run (the mean of a measurement just before and one just after), since other work
    on a shared machine moves it from one minute to the next."""

    def __init__(self, listed, folder, count):
        sys.path.insert(0, str(PYTHON_DIR))
        from snake._batch_job import Settings

        self._settings, self._listed, self._count = Settings(str(folder), "banded"), listed, count
        self._runs = 0
        folder.mkdir()

    def job_seconds(self):
        """The mean time of one job's whole work here (after two unmeasured)."""
        from snake._batch_job import Task, run_task

        self._runs += 1
        jobs = tuple((str(path), f"bound-{self._runs}-{k}", seeds, SPACING, PRESSURE)
                     for k, (path, seeds) in enumerate(self._listed[:self._count + 2]))
        run_task(Task(self._settings, jobs[:2]))
        start = time.perf_counter()
        outcomes = run_task(Task(self._settings, jobs[2:]))
        assert all(outcome.error is None for outcome in outcomes), outcomes[0].error
        return (time.perf_counter() - start) / self._count

    def around(self, run):
        """(what run() returns, the bound in jobs a second around it)."""
        before = self.job_seconds()
        result = run()
        return result, CORES / ((before + self.job_seconds()) / 2)


def _pool_task(arguments):
    from snake._batch_job import Settings, Task, run_task

    folder, jobs = arguments
    return len(run_task(Task(Settings(folder, "banded"), jobs)))


def pool_rate(listed, out, processes):
    """Jobs a second of `processes` plain processes running the jobs (no Dask): what
    the machine's cores give together, against which the bound assumes a perfect
    scaling."""
    import multiprocessing

    out.mkdir()
    chunk = max(1, min(16, len(listed) // (4 * processes)))
    jobs = [(str(path), f"pool-{k}", seeds, SPACING, PRESSURE)
            for k, (path, seeds) in enumerate(listed)]
    tasks = [(str(out), tuple(jobs[k:k + chunk])) for k in range(0, len(jobs), chunk)]
    with multiprocessing.get_context("spawn").Pool(processes) as pool:
        pool.map(_pool_task, tasks[:processes])  # each process loads the library
        start = time.perf_counter()
        done = sum(pool.imap_unordered(_pool_task, tasks))
        return done / (time.perf_counter() - start)


def environment(package):
    return dict(os.environ, PYTHONPATH=str(package))


def run_batch(package, manifest, out, arguments, watched=None):
    """The probe's costs of one batch run (see batch_probe.py)."""
    probe_out = out.with_suffix(".json")
    variables = environment(package)
    variables["SNAKE_PROBE_OUT"] = str(probe_out)
    for role, pids in (watched or {}).items():
        variables[f"SNAKE_PROBE_{role.upper()}"] = ",".join(map(str, pids))
    run = subprocess.run([sys.executable, str(PROBE), str(manifest), "--out", str(out),
                          *arguments], capture_output=True, text=True, env=variables)
    if run.returncode not in (0, 1):
        raise RuntimeError(f"the batch failed ({run.returncode}):\n{run.stderr[-3000:]}")
    return json.loads(probe_out.read_text())


class DistributedCluster:
    """`dask scheduler` and `dask worker` processes, as docs/batch.md starts them."""

    def __init__(self, package, folder, processes, threads):
        self.file = folder / "scheduler.json"
        variables = environment(package)
        self.scheduler = subprocess.Popen(
            ["dask", "scheduler", "--port", "0", "--no-dashboard", "--scheduler-file",
             str(self.file)], env=variables, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while not self.file.exists():
            time.sleep(0.1)
        self.address = json.loads(self.file.read_text())["address"]
        self.workers = subprocess.Popen(
            ["dask", "worker", self.address, "--nworkers", str(processes), "--nthreads",
             str(threads), "--no-dashboard"], env=variables, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        from distributed import Client
        with Client(self.address) as client:
            client.wait_for_workers(processes)

    def close(self):
        for process in (self.workers, self.scheduler):
            process.terminate()
            process.wait()


def layout_arguments(layout):
    """The batch's options for a local cluster of layout (PROCESSES, THREADS); none
    for the command's own default."""
    return [] if layout is None else ["--workers", str(layout[0]), "--threads", str(layout[1])]


def measure_rates(package, manifest, warm_manifest, folder, label, clusters, local, remote,
                  bound):
    """{cluster: (the probe's costs, the bound around the run)} of one package's batch
    on each kind of cluster: a local one of the layout `local`, a distributed one of
    the layout `remote`."""
    results = {}
    if "local" in clusters:
        results["local"] = bound.around(lambda: run_batch(
            package, manifest, folder / f"{label}-local", layout_arguments(local)))
    if "distributed" in clusters:
        (folder / f"{label}-cluster-files").mkdir()
        cluster = DistributedCluster(package, folder / f"{label}-cluster-files", *remote)
        try:
            arguments = ["--scheduler", cluster.address]
            run_batch(package, warm_manifest, folder / f"{label}-warm", arguments)
            watched = {"workers": [cluster.workers.pid], "scheduler": [cluster.scheduler.pid]}
            results["distributed"] = bound.around(lambda: run_batch(
                package, manifest, folder / f"{label}-distributed", arguments, watched))
        finally:
            cluster.close()
    return results


def report(label, results):
    for kind, (cost, bound) in results.items():
        scheduler = f", scheduler {cost['scheduler']:5.1f} s" if kind == "distributed" else ""
        print(f"  {label:>8s} {kind:>11s}: {cost['rate']:7.1f} jobs/s = "
              f"{100 * cost['rate'] / bound:5.1f} % of the bound ({bound:.0f}); CPU: client "
              f"{cost['client']:5.1f} s{scheduler}, workers {cost['workers']:6.1f} s (client / "
              f"workers {cost['client'] / cost['workers']:.3f}); "
              f"{cost['jobs'] / max(cost['tasks'], 1):5.1f} jobs a task; "
              f"{cost['failed']} failed", flush=True)


def noop_task(value):
    return value


def task_cost(layout, tasks=20000):
    """Seconds of Dask's own work a task, on a local cluster: no-op tasks, a few per
    thread in flight, the next submitted as one finishes (as the batch does)."""
    from distributed import Client, LocalCluster, as_completed

    processes, threads = layout
    with LocalCluster(n_workers=processes, threads_per_worker=threads, dashboard_address=None,
                      silence_logs=logging.CRITICAL) as cluster, Client(cluster) as client:
        window = 2 * processes * threads
        running = as_completed([client.submit(noop_task, k, pure=False) for k in range(window)])
        submitted, start = window, time.perf_counter()
        for future in running:
            future.release()
            if submitted < tasks:
                running.add(client.submit(noop_task, submitted, pure=False))
                submitted += 1
        return (time.perf_counter() - start) / tasks


def memory(package, folder, counts):
    """(count, the probe's costs of a run, and of a run with --resume after it) for
    jobs of one tiny image (hard links), on the command's default local cluster."""
    rng = np.random.default_rng(7)
    image = rng.integers(40, 60, (16, 16), dtype=np.uint8)
    image[4:12, 4:12] = 200
    copies = [(image, [(2, 2), (13, 2), (13, 13), (2, 13)])] * 16  # ext4: 65000 links a file
    for count in counts:
        where = folder / f"tiny-{count}"
        manifest, _ = write_manifest(where, copies, count)
        yield count, run_batch(package, manifest, where / "out", []), \
            run_batch(package, manifest, where / "out", ["--resume"])


def parse_layout(text):
    return tuple(int(value) for value in text.split("x"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="256:10000,1024:600",
                        help="comma-separated SIZE:JOBS")
    parser.add_argument("--clusters", default="local,distributed")
    parser.add_argument("--layout", type=parse_layout, default=(CORES, 1),
                        help="PROCESSESxTHREADS of the distributed cluster (default: a "
                             "process a core)")
    parser.add_argument("--local-layouts", default="",
                        help="more PROCESSESxTHREADS of the local cluster for this package, "
                             "comma-separated (the command's default runs anyway)")
    parser.add_argument("--memory", default="10000,100000",
                        help="comma-separated job counts of a tiny image ('' for none)")
    parser.add_argument("--baseline", default="a7f901b",
                        help="the commit whose package is the baseline")
    parser.add_argument("--skip-baseline", action="store_true")
    arguments = parser.parse_args()
    clusters = arguments.clusters.split(",")
    extra = [parse_layout(text) for text in arguments.local_layouts.split(",") if text]
    print(f"{CORES} cores; distributed cluster of {arguments.layout[0]} x "
          f"{arguments.layout[1]} threads; load average before: "
          f"{' '.join(f'{v:.1f}' for v in os.getloadavg())}", flush=True)
    with tempfile.TemporaryDirectory() as folder:
        folder = Path(folder)
        packages = [("now", PYTHON_DIR)]
        if not arguments.skip_baseline:
            baseline = extract_package(arguments.baseline, folder / "baseline")
            packages[:0] = [("baseline", baseline)] if baseline else []
        for entry in filter(None, arguments.sizes.split(",")):
            size, jobs = (int(v) for v in entry.split(":"))
            rng = np.random.default_rng(2024)
            scenes = [scene(rng, size) for _ in range(DISTINCT_SCENES)]
            where = folder / f"size-{size}"
            manifest, listed = write_manifest(where / "images", scenes, jobs)
            warm, _ = write_manifest(where / "warm", scenes[:1], 1)
            bound = Bound(listed, where / "bound", min(jobs, 16 if size > 512 else 120))
            seconds = bound.job_seconds()
            print(f"{jobs} jobs of {size} x {size}: one job's whole work {1000 * seconds:.2f} ms, "
                  f"bound {CORES} / that = {CORES / seconds:.0f} jobs/s", flush=True)
            pool, around = bound.around(lambda: pool_rate(listed, where / "pool", CORES))
            print(f"  {CORES} plain processes, no Dask: {pool:.1f} jobs/s = "
                  f"{100 * pool / around:.1f} % of the bound ({around:.0f})", flush=True)
            for label, package in packages:
                report(label, measure_rates(package, manifest, warm, where, label, clusters,
                                            None, arguments.layout, bound))
            for layout in extra:
                name = "x".join(map(str, layout))
                report(f"now {name}", measure_rates(PYTHON_DIR, manifest, warm, where,
                                                    f"now-{name}", ["local"], layout, None, bound))
        print(f"Dask's own cost a task, {arguments.layout[0]} x {arguments.layout[1]}: "
              f"{1e3 * task_cost(arguments.layout):.2f} ms", flush=True)
        counts = [int(v) for v in arguments.memory.split(",") if v]
        for label, package in packages:
            for count, run, resumed in memory(package, folder / f"memory-{label}", counts):
                print(f"client's peak memory, {label}, {count} jobs of 16 x 16: "
                      f"{run['peak_rss_mib']:.0f} MiB ({run['rate']:.0f} jobs/s); resumed with "
                      f"all done: {resumed['peak_rss_mib']:.0f} MiB, {resumed['seconds']:.1f} s",
                      flush=True)
    print(f"load average after: {' '.join(f'{v:.1f}' for v in os.getloadavg())}")


if __name__ == "__main__":
    main()
