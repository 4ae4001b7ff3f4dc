"""The batch command: every job of a manifest, on a Dask cluster.

Without --scheduler the jobs run on a local cluster of worker processes with a few
threads each (LOCAL_THREADS): calls of the library run in parallel within a process,
and fewer processes mean less work for the scheduler per job; see the README for the
measurements behind the layout.

The client reads each image file and writes each job's pictures; workers get the
file's bytes and send PNG bytes back. Only a bounded number of jobs is in flight at
once, so a manifest of any length runs in bounded memory.

Faults: a worker process that dies (killed, out of memory, crashed) has its tasks run
again elsewhere by Dask, up to its allowed failures; a task that Dask gives up on has
its jobs run again one to a task and one such task at a time, so that a job that
kills every worker it runs on fails alone. A job whose files cannot be written fails
alone with the reason. SIGINT and SIGTERM stop the workers and exit with 130 and 143;
local worker processes end by themselves when the batch is killed outright (Dask's
nanny watches for that), and --resume finishes the run.
"""

import argparse
import collections
import contextlib
import math
import logging
import os
import signal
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


class _Terminated(BaseException):
    """SIGTERM, raised in the main thread as Ctrl-C raises KeyboardInterrupt."""


@contextlib.contextmanager
def _termination_raised():
    def raise_terminated(signum, frame):
        raise _Terminated

    previous = signal.signal(signal.SIGTERM, raise_terminated)
    try:
        yield
    finally:
        signal.signal(signal.SIGTERM, previous)


class _Batch:
    """The jobs' rows and outputs as jobs finish."""

    def __init__(self, jobs, folder, journal, progress, overlays=False):
        self.jobs, self.folder, self.journal, self.progress = jobs, folder, journal, progress
        self.overlays = overlays
        self.rows = [None] * len(jobs)
        self.image_states = {}  # of the files as they were read, by job index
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
        # A contour that is likely no outline keeps its files and row, under the stop's
        # name for a collapse or a runaway and as warned otherwise.
        status = "ok" if outcome.warning is None else (
            outcome.stop if outcome.stop in _report.WARNED_STOPS else _report.WARNED_STATUS)
        row = _row(job, status, outcome.seconds)
        row.update(contour_pixels=outcome.contour_pixels, region_area=outcome.region_area,
                   points=outcome.points, stop=outcome.stop, steps=outcome.steps,
                   diagnostic=outcome.diagnostic or "")
        try:
            output.write_pictures(self.folder, job.name, outcome.contour_png,
                                  outcome.region_png, outcome.geojson,
                                  outcome.overlay_png if self.overlays else None)
            self.journal.add({"name": job.name, "parameters": job.parameters(),
                              "image_file": self.image_states.pop(index),
                              "library": outcome.library, "row": row})
        except OSError as error:  # a full disk, a folder made read-only, ...
            self.fail(index, f"cannot write its files in {self.folder}: "
                             f"{error.strerror or error}", outcome.seconds)
            return
        if status != "ok":
            self.progress.message(f"{job.image} (manifest line {job.line}): {outcome.warning}")
        self.rows[index] = row
        self.progress.advance(failed=False)

    def fail(self, index, reason, seconds=None):
        job = self.jobs[index]
        self.image_states.pop(index, None)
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


def _finished_entry(job, entries, folder, library_builds, overlays):
    """The journal entry of an earlier run that finished this very job, if its image
    file is as it was then, a build of the library that the workers load now made it
    and its pictures (and its overlay, when asked for) are still there."""
    entry = entries.get(job.name) if job.error is None else None
    if entry is None or entry.get("parameters") != job.parameters() \
            or entry.get("library") not in library_builds:
        return None
    try:
        if entry.get("image_file") != output.image_file_state(job.path):
            return None
    except OSError:
        return None
    paths = output.picture_paths(folder, job.name)
    if overlays:
        paths += (output.overlay_path(folder, job.name),)
    if not all(path.is_file() for path in paths):
        return None
    return entry


@contextlib.contextmanager
def _client(arguments):
    """A Dask client of the named scheduler's cluster, or of a new local one, with the
    builds of the library that its workers load."""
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
            yield client, _prepare_workers(client)
        return
    threads = arguments.threads
    workers = arguments.workers or math.ceil(len(os.sched_getaffinity(0)) / threads)
    with dask.config.set({NANNY_ENVIRONMENT: _worker_environment(arguments.verbose)}), \
            LocalCluster(n_workers=workers, threads_per_worker=threads, processes=True,
                         dashboard_address=None,
                         silence_logs=False if arguments.verbose else logging.ERROR) as cluster, \
            Client(cluster) as client:
        yield client, _prepare_workers(client)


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
    """Waits for a worker and has every worker load the library now; returns the set
    of the library builds they load."""
    from ._batch_job import prepare_worker

    if not client.nthreads():
        print("snake batch: waiting for a worker to join the cluster", file=sys.stderr)
        client.wait_for_workers(1)
    try:
        return set(client.run(prepare_worker).values())
    except Exception as error:  # whatever a worker raised: it cannot run the jobs
        raise ClusterError(f"a worker cannot run the package: {type(error).__name__}: "
                           f"{error}") from None


def _job_arguments(batch, index, client):
    """What run_job takes for the job, with its file's bytes, or None when the file
    cannot be read (which fails the job)."""
    job = batch.jobs[index]
    try:
        batch.image_states[index] = output.image_file_state(job.path)  # before the bytes
        data = job.path.read_bytes()
    except OSError as error:
        batch.fail(index, f"cannot read {job.path}: {error.strerror}")
        return None
    if len(data) > SCATTER_BYTES:  # straight to a worker, not through the scheduler
        data = client.scatter(data, hash=False)
    return (data, job.path.suffix, job.seeds, job.spacing, job.pressure, job.solver,
            batch.overlays)


def _chunks(batch, indices, client):
    """The runnable jobs in tasks of up to JOBS_PER_TASK, as [(index, arguments)]."""
    chunk = []
    for index in indices:
        arguments = _job_arguments(batch, index, client)
        if arguments is not None:
            chunk.append((index, arguments))
        if len(chunk) == JOBS_PER_TASK:
            yield chunk
            chunk = []
    if chunk:
        yield chunk


def _worker_failure(error):
    from distributed import KilledWorker

    if isinstance(error, KilledWorker):
        times = error.allowed_failures + 1
        return (f"the worker process died every time it ran this job ({times} "
                f"time{'s' if times > 1 else ''}; killed, out of memory or crashed)")
    return f"the job's worker failed: {type(error).__name__}: {error}"


def _run_on_cluster(client, batch, indices):
    """Runs the jobs of indices a few to a task, keeping a few tasks per worker thread
    in flight. A task that failed as a whole has its jobs run again one to a task,
    one at a time, each with its file read anew (a worker that died took the bytes
    it held with it)."""
    import dask
    from distributed import as_completed

    from ._batch_job import run_jobs

    window = TASKS_IN_FLIGHT_PER_THREAD * sum(client.nthreads().values())
    batch.progress.start()
    tasks = _chunks(batch, indices, client)
    suspects = collections.deque()  # indices of the jobs to run alone
    # Results are fetched as tasks finish, not one waiting call each.
    running = as_completed(with_results=True, raise_errors=False)
    indices_of = {}  # future -> (job indices, whether it runs a suspect alone)

    def submit(chunk, alone):
        future = client.submit(run_jobs, [arguments for _, arguments in chunk], pure=False)
        indices_of[future] = ([index for index, _ in chunk], alone)
        running.add(future)

    def submit_next():
        while suspects and not any(alone for _, alone in indices_of.values()):
            index = suspects.popleft()
            arguments = _job_arguments(batch, index, client)
            if arguments is not None:
                submit([(index, arguments)], alone=True)
                return
        for chunk in tasks:
            submit(chunk, alone=False)
            return

    # The client would read the source of the calling code at every submit.
    with dask.config.set({"distributed.diagnostics.computations.ignore-modules": [".*"]}):
        for _ in range(max(window, 1)):
            submit_next()
        for future, outcomes in running:
            indices, alone = indices_of.pop(future)
            if future.status == "finished":
                for index, outcome in zip(indices, outcomes):
                    batch.finish(index, outcome)
            elif alone:
                error = outcomes[1] if isinstance(outcomes, tuple) else outcomes
                batch.fail(indices[0], _worker_failure(error))
            else:  # a worker died under it too often, or it could not run at all
                suspects.extend(indices)
            future.release()
            submit_next()


def _start(arguments):
    """The jobs and the output folder, cleared of partial files, with the journal's
    entries if resuming."""
    jobs = read_manifest(arguments.manifest, arguments.solver)
    folder = Path(arguments.out)
    folder.mkdir(parents=True, exist_ok=True)
    output.remove_partial_files(folder)
    return jobs, folder, output.read_journal(folder) if arguments.resume else {}


def run(arguments):
    try:
        jobs, folder, entries = _start(arguments)
    except (ManifestError, OSError) as error:
        print(f"snake batch: {error}", file=sys.stderr)
        return 2
    valid = [index for index, job in enumerate(jobs) if job.error is None]
    try:
        # The cluster comes first: a batch that cannot run leaves the journal as it was.
        # Its workers' library decides which of the earlier results still hold.
        with _termination_raised(), contextlib.ExitStack() as stack:
            client, builds = stack.enter_context(_client(arguments)) if valid else (None, ())
            skipped = {index: entry for index in valid
                       if (entry := _finished_entry(jobs[index], entries, folder, builds,
                                                     arguments.overlays))}
            progress = Progress(total=len(jobs), done=len(skipped))
            try:
                journal = stack.enter_context(output.Journal(folder, skipped.values()))
            except OSError as error:
                print(f"snake batch: cannot write in {folder}: {error}", file=sys.stderr)
                return 2
            batch = _Batch(jobs, folder, journal, progress, arguments.overlays)
            batch.begin(skipped)
            runnable = [index for index in valid if index not in skipped]
            if runnable:
                _run_on_cluster(client, batch, runnable)
    except ClusterError as error:
        print(f"snake batch: {error}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print("\nsnake batch: interrupted; run again with --resume to finish", file=sys.stderr)
        return 130
    except _Terminated:
        print("\nsnake batch: terminated; run again with --resume to finish", file=sys.stderr)
        return 143
    progress.finish()
    try:
        output.write_results(folder, batch.rows)
    except OSError as error:
        print(f"snake batch: cannot write {folder / output.RESULTS_NAME}: {error}",
              file=sys.stderr)
        return 2
    # Rows kept from an earlier run count too.
    warned = sum(row["status"] in (*_report.WARNED_STOPS, _report.WARNED_STATUS)
                 for row in batch.rows)
    print(f"{len(jobs)} jobs: {len(jobs) - batch.failed - warned} ok ({len(skipped)} done "
          f"before), {warned} warned, {batch.failed} failed; rows in "
          f"{folder / output.RESULTS_NAME}")
    return 1 if batch.failed or warned else 0


COMMAND = Command(help="segment every image of a CSV manifest on a Dask cluster",
                  configure=configure, run=run)
