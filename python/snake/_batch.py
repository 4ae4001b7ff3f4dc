"""The batch command: every job of a manifest, on a Dask cluster.

Without --scheduler the jobs run on a local cluster of worker processes with a few
threads each (LOCAL_THREADS): calls of the library run in parallel within a process,
and fewer processes mean less work for the scheduler per job; see the README for the
measurements behind the layout.

The client reads each image file and writes each job's pictures; workers get the
file's bytes and send PNG bytes back. Only a bounded number of jobs is in flight at
once, so a manifest of any length runs in bounded memory.
"""

import argparse
import contextlib
import math
import logging
import os
import sys
from pathlib import Path

from . import _batch_output as output
from . import _defaults, _report
from ._command import Command
from ._manifest import ManifestError, read_manifest
from ._progress import Progress

JOBS_PER_TASK = 4  # fewer, larger tasks: the scheduler's cost is per task
TASKS_IN_FLIGHT_PER_THREAD = 2
CONNECT_TIMEOUT = "10s"
NANNY_ENVIRONMENT = "distributed.nanny.pre-spawn-environ"
DASK_LOG_LEVEL_VARIABLE = "DASK_LOGGING__DISTRIBUTED"
SCATTER_BYTES = 1_000_000  # larger task arguments burden the scheduler (and Dask warns)
LOCAL_THREADS = 3  # threads per local worker process, chosen by measurement


def _worker_count(text):
    count = int(text)
    if count < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1, not {count}")
    return count


def configure(parser):
    parser.add_argument("manifest", help="CSV file with the header image,seeds[,spacing]"
                                         "[,pressure] and one job a row")
    parser.add_argument("--out", required=True, metavar="DIR",
                        help="folder for NAME-contour.png, NAME-region.png and results.csv")
    parser.add_argument("--solver", choices=_defaults.SOLVERS, default=_defaults.SOLVER,
                        help=f"banded (linear time) or svd (mainSnake's own) (default "
                             f"{_defaults.SOLVER})")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--workers", type=_worker_count, metavar="N",
                       help="worker processes of the local cluster (default: one per "
                            "--threads cores)")
    parser.add_argument("--threads", type=_worker_count, default=LOCAL_THREADS, metavar="N",
                        help=f"threads of each local worker process (default {LOCAL_THREADS})")
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="run on the Dask cluster of this scheduler, tcp://HOST:PORT")
    parser.add_argument("--resume", action="store_true",
                        help="skip the jobs whose outputs an earlier run completed")
    parser.add_argument("--overlays", action="store_true",
                        help="also write NAME-overlay.png, the contour in red over the image")
    parser.add_argument("--verbose", action="store_true",
                        help="let Dask's informational log lines through to standard error")


class ClusterError(Exception):
    """The cluster cannot be reached or its workers cannot run the package."""


class _Batch:
    """The jobs' rows and outputs as jobs finish."""

    def __init__(self, jobs, folder, journal, progress, overlays=False):
        self.jobs, self.folder, self.journal, self.progress = jobs, folder, journal, progress
        self.overlays = overlays
        self.rows = [None] * len(jobs)
        self.failed = 0

    def begin(self, skipped):
        """Takes the rows of the jobs done before and fails the rows that cannot run."""
        if skipped:
            self.progress.message(f"resuming: {len(skipped)} of {len(self.jobs)} jobs "
                                  "are already done")
        for index, entry in skipped.items():
            self.rows[index] = entry["row"]
        for index, job in enumerate(self.jobs):
            if job.error is not None:
                self.fail(index, job.error)

    def finish(self, index, outcome):
        """Takes what a worker returned for the job."""
        if outcome.error is not None:
            self.fail(index, outcome.error, outcome.seconds)
            return
        job = self.jobs[index]
        contour_path, region_path, geojson_path = output.picture_paths(self.folder, job.name)
        output.write_whole(contour_path, outcome.contour_png)
        output.write_whole(region_path, outcome.region_png)
        output.write_whole(geojson_path, outcome.geojson)
        if self.overlays:
            output.write_whole(output.overlay_path(self.folder, job.name), outcome.overlay_png)
        # A collapse or a runaway keeps its files and row, under its own status.
        status = outcome.stop if outcome.stop in _report.WARNINGS else "ok"
        if status != "ok":
            self.progress.message(f"{job.image} (manifest line {job.line}): "
                                  f"{_report.WARNINGS[status]}")
        row = _row(job, status, outcome.seconds)
        row.update(contour_pixels=outcome.contour_pixels, region_area=outcome.region_area,
                   points=outcome.points, stop=outcome.stop, steps=outcome.steps,
                   diagnostic=outcome.diagnostic or "")
        self.journal.add({"name": job.name, "parameters": job.parameters(), "row": row})
        self.rows[index] = row
        self.progress.advance(failed=False)

    def fail(self, index, reason, seconds=None):
        job = self.jobs[index]
        reason = " ".join(reason.split())  # one line, for the CSV cell
        if job.name:
            output.remove_pictures(self.folder, job.name)
        self.rows[index] = _row(job, reason, seconds)
        self.failed += 1
        self.progress.message(f"{job.image or '(no image)'} (manifest line {job.line}): {reason}")
        self.progress.advance(failed=True)


def _row(job, status, seconds):
    return {"image": job.image, "name": job.name, "status": status, "contour_pixels": "",
            "region_area": "", "points": "", "stop": "", "steps": "", "diagnostic": "",
            "seconds": "" if seconds is None else f"{seconds:.4f}"}


def _finished_entry(job, entries, folder, overlays):
    """The journal entry of an earlier run that finished this very job, if its
    pictures (and its overlay, when asked for) are still there."""
    entry = entries.get(job.name) if job.error is None else None
    if entry is None or entry.get("parameters") != job.parameters():
        return None
    paths = output.picture_paths(folder, job.name)
    if overlays:
        paths += (output.overlay_path(folder, job.name),)
    if not all(path.is_file() for path in paths):
        return None
    return entry


@contextlib.contextmanager
def _client(arguments):
    """A Dask client of the named scheduler's cluster, or of a new local one."""
    import dask  # slow imports, for this command alone
    from distributed import Client, LocalCluster

    # Dask's informational lines (scheduler, nanny, client) are its own business.
    logging.getLogger("distributed").setLevel(logging.INFO if arguments.verbose
                                              else logging.WARNING)

    if arguments.scheduler:
        try:
            client = Client(arguments.scheduler, timeout=CONNECT_TIMEOUT)
        except (OSError, TimeoutError) as error:
            raise ClusterError(f"cannot reach the scheduler {arguments.scheduler}: "
                               f"{error}") from None
        with client:
            _prepare_workers(client)
            yield client
        return
    threads = arguments.threads
    workers = arguments.workers or math.ceil(len(os.sched_getaffinity(0)) / threads)
    with dask.config.set({NANNY_ENVIRONMENT: _worker_environment(arguments.verbose)}), \
            LocalCluster(n_workers=workers, threads_per_worker=threads, processes=True,
                         dashboard_address=None,
                         silence_logs=False if arguments.verbose else logging.ERROR) as cluster, \
            Client(cluster) as client:
        _prepare_workers(client)
        yield client


def _worker_environment(verbose):
    """The variables that Dask's nanny sets in its workers, less MALLOC_TRIM_THRESHOLD_:
    setting it turns off glibc's adaptive mmap threshold, so that every large matrix
    of a call is a fresh mapping whose pages fault anew (two to three times the page
    faults and some 10 % of a job's time). Unless verbose, a worker's own logging
    starts at warnings: its first lines come before the nanny can quieten it."""
    import dask

    variables = {name: value for name, value in dask.config.get(NANNY_ENVIRONMENT).items()
                 if name != "MALLOC_TRIM_THRESHOLD_"}
    if not verbose:
        variables[DASK_LOG_LEVEL_VARIABLE] = "warning"
    return variables


def _prepare_workers(client):
    """Waits for a worker and has every worker load the library now."""
    from ._batch_job import prepare_worker

    if not client.nthreads():
        print("snake batch: waiting for a worker to join the cluster", file=sys.stderr)
        client.wait_for_workers(1)
    try:
        client.run(prepare_worker)
    except Exception as error:  # whatever a worker raised: it cannot run the jobs
        raise ClusterError(f"a worker cannot run the package: {type(error).__name__}: "
                           f"{error}") from None


def _chunks(batch, indices, client):
    """The runnable jobs in tasks of up to JOBS_PER_TASK, each task with its file's
    bytes; a file that cannot be read fails its job here."""
    chunk, size = [], 0
    for index in indices:
        job = batch.jobs[index]
        try:
            data = job.path.read_bytes()
        except OSError as error:
            batch.fail(index, f"cannot read {job.path}: {error.strerror}")
            continue
        if len(data) > SCATTER_BYTES:  # straight to a worker, not through the scheduler
            data = client.scatter(data, hash=False)
        chunk.append((index, (data, job.path.suffix, job.seeds, job.spacing, job.pressure,
                              job.solver, batch.overlays)))
        size += 1
        if size == JOBS_PER_TASK:
            yield chunk
            chunk, size = [], 0
    if chunk:
        yield chunk


def _run_on_cluster(client, batch, indices):
    """Runs the jobs of indices a few to a task, keeping a few tasks per worker thread
    in flight."""
    import dask
    from distributed import as_completed

    from ._batch_job import run_jobs

    window = TASKS_IN_FLIGHT_PER_THREAD * sum(client.nthreads().values())
    batch.progress.start()
    tasks = _chunks(batch, indices, client)
    # Results are fetched as tasks finish, not one waiting call each.
    running = as_completed(with_results=True, raise_errors=False)
    indices_of = {}

    def submit_next():
        for chunk in tasks:
            future = client.submit(run_jobs, [job for _, job in chunk], pure=False)
            indices_of[future] = [index for index, _ in chunk]
            running.add(future)
            return

    # The client would read the source of the calling code at every submit.
    with dask.config.set({"distributed.diagnostics.computations.ignore-modules": [".*"]}):
        for _ in range(max(window, 1)):
            submit_next()
        for future, outcomes in running:
            indices = indices_of.pop(future)
            if future.status == "finished":
                for index, outcome in zip(indices, outcomes):
                    batch.finish(index, outcome)
            else:  # the worker died or could not run the task at all
                error = outcomes[1] if isinstance(outcomes, tuple) else outcomes
                for index in indices:
                    batch.fail(index, f"the job's worker failed: {type(error).__name__}: "
                                      f"{error}")
            future.release()
            submit_next()


def _start(arguments):
    """The jobs and the output folder, cleared of partial files, with the journal
    entries of the jobs that --resume skips."""
    jobs = read_manifest(arguments.manifest, arguments.solver)
    folder = Path(arguments.out)
    folder.mkdir(parents=True, exist_ok=True)
    output.remove_partial_files(folder)
    entries = output.read_journal(folder) if arguments.resume else {}
    finished = {index: _finished_entry(job, entries, folder, arguments.overlays)
                for index, job in enumerate(jobs)}
    return jobs, folder, {index: entry for index, entry in finished.items() if entry}


def run(arguments):
    try:
        jobs, folder, skipped = _start(arguments)
    except (ManifestError, OSError) as error:
        print(f"snake batch: {error}", file=sys.stderr)
        return 2
    runnable = [index for index, job in enumerate(jobs)
                if job.error is None and index not in skipped]
    progress = Progress(total=len(jobs), done=len(skipped))
    try:
        # The cluster comes first: a batch that cannot run leaves the journal as it was.
        with contextlib.ExitStack() as stack:
            client = stack.enter_context(_client(arguments)) if runnable else None
            batch = _Batch(jobs, folder, stack.enter_context(
                output.Journal(folder, skipped.values())), progress, arguments.overlays)
            batch.begin(skipped)
            if client is not None:
                _run_on_cluster(client, batch, runnable)
    except ClusterError as error:
        print(f"snake batch: {error}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print("\nsnake batch: interrupted; run again with --resume to finish", file=sys.stderr)
        return 130
    progress.finish()
    output.write_results(folder, batch.rows)
    # Rows kept from an earlier run count too.
    warned = sum(row["status"] in _report.WARNINGS for row in batch.rows)
    print(f"{len(jobs)} jobs: {len(jobs) - batch.failed - warned} ok ({len(skipped)} done "
          f"before), {warned} collapsed or exceeded, {batch.failed} failed; rows in "
          f"{folder / output.RESULTS_NAME}")
    return 1 if batch.failed or warned else 0


COMMAND = Command(help="segment every image of a CSV manifest on a Dask cluster",
                  configure=configure, run=run)
