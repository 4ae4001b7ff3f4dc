"""The batch command: every job of a manifest, on a Dask cluster.

Without --scheduler the jobs run on a local cluster of a worker process per core,
with LOCAL_THREADS threads each: the threads of one process wait for Python's lock
in the parts of a job that run Python code, and with tasks of many jobs the
scheduler's work for a process more is small; see docs/batch.md for the measurements
behind the layout.

The client reads the manifest as a stream and sends the workers paths and settings;
the workers read the images and write each job's files themselves (_batch_job.py)
and send back a few numbers a job, from which the client keeps the journal and
results.csv. How the jobs become tasks and what happens when a worker dies:
_batch_tasks.py. A job whose files cannot be written fails alone with the reason.
SIGINT and SIGTERM stop the workers and exit with 130 and 143; local worker
processes end by themselves when the batch is killed outright (Dask's nanny watches
for that), and --resume finishes the run (_batch_resume.py).
"""

import argparse
import contextlib
import math
import logging
import os
import signal
import sys
from pathlib import Path

from . import _batch_output as output
from . import _defaults, _report
from ._batch_resume import start_journal
from ._batch_tasks import JobQueue, run_on_cluster
from ._command import Command
from ._manifest import Manifest, ManifestError
from ._progress import Progress

CONNECT_TIMEOUT = "10s"
NANNY_ENVIRONMENT = "distributed.nanny.pre-spawn-environ"
DASK_LOG_LEVEL_VARIABLE = "DASK_LOGGING__DISTRIBUTED"
LOCAL_THREADS = 1  # threads per local worker process, chosen by measurement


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
    parser.add_argument("--mode", choices=_defaults.MODES, default=_defaults.MODE,
                        help="region: a region force in place of the pressure column; "
                             f"classic: mainSnake's model (default {_defaults.MODE})")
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
    """The journal, the rows and the progress line, as jobs end."""

    def __init__(self, folder, journal, rows, progress):
        self.folder, self.journal, self.rows, self.progress = folder, journal, rows, progress
        self.failed = self.warned = 0

    def finish(self, job, outcome):
        """Takes what a worker returned for the job."""
        if outcome.error is not None:
            self.fail(job, outcome.error, outcome.seconds)
            return
        # A contour that is likely no outline keeps its files and row, under the stop's
        # name for a collapse or a runaway and as warned otherwise.
        status = "ok" if outcome.warning is None else (
            outcome.stop if outcome.stop in _report.WARNED_STOPS else _report.WARNED_STATUS)
        row = _row(job, status, outcome.seconds)
        row.update(contour_pixels=outcome.contour_pixels, region_area=outcome.region_area,
                   points=outcome.points, stop=outcome.stop, steps=outcome.steps,
                   diagnostic=outcome.diagnostic or "")
        try:
            self.journal.add({"name": job.name, "parameters": job.parameters(),
                              "image_file": outcome.image_file,
                              "library": outcome.library, "row": row})
        except OSError as error:  # a full disk, a folder made read-only, ...
            self.fail(job, f"cannot write its files in {self.folder}: "
                           f"{error.strerror or error}", outcome.seconds)
            return
        if status != "ok":
            self.warned += 1
            self.progress.message(f"{job.image} (manifest line {job.line}): {outcome.warning}")
        self.rows.add(job.index, row)
        self.progress.advance(failed=False)

    def fail(self, job, reason, seconds=None):
        reason = " ".join(reason.split())  # one line, for the CSV cell
        if job.name:
            output.remove_pictures(self.folder, job.name)
        self.rows.add(job.index, _row(job, reason, seconds))
        self.failed += 1
        self.progress.message(f"{job.image or '(no image)'} (manifest line {job.line}): {reason}")
        self.progress.advance(failed=True)


def _row(job, status, seconds):
    return {"image": job.image, "name": job.name, "status": status, "contour_pixels": "",
            "region_area": "", "points": "", "stop": "", "steps": "", "diagnostic": "",
            "seconds": "" if seconds is None else f"{seconds:.4f}"}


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
    """The variables that Dask's nanny sets in its workers; unless verbose, a
    worker's own logging starts at warnings: its first lines come before the nanny
    can quieten it."""
    import dask

    variables = dict(dask.config.get(NANNY_ENVIRONMENT))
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


def _start(arguments):
    """The manifest, after its first pass, and the output folder, made absolute for
    the workers and cleared of partial files."""
    manifest = Manifest(arguments.manifest, arguments.solver, arguments.mode)
    folder = Path(arguments.out).absolute()
    folder.mkdir(parents=True, exist_ok=True)
    output.remove_partial_files(folder)
    return manifest, folder


def _run(arguments, manifest, folder, stack):
    """Runs the batch within stack; returns the _Batch, the ResultRows and the count
    of the jobs done before, or None when the journal cannot be written."""
    # The cluster comes first: a batch that cannot run leaves the journal as it was.
    # Its workers' library decides which of the earlier results still hold.
    client, builds = stack.enter_context(_client(arguments)) if manifest.runnable \
        else (None, ())
    rows = stack.enter_context(output.ResultRows(manifest.count))
    try:
        journal, done = start_journal(folder, manifest, rows, arguments.resume, builds,
                                      arguments.overlays)
    except OSError as error:
        print(f"snake batch: cannot write in {folder}: {error}", file=sys.stderr)
        return None
    stack.enter_context(journal)
    progress = Progress(total=manifest.count, done=done.count)
    if done.count:
        progress.message(f"resuming: {done.count} of {manifest.count} jobs are already done")
    batch = _Batch(folder, journal, rows, progress)
    batch.warned = done.warned  # rows kept from an earlier run count too
    queue = JobQueue(manifest, done.skipped, batch)
    if client is None:
        queue.take(manifest.count)  # fails every row
    else:
        from ._batch_job import Settings

        run_on_cluster(client, batch, queue,
                       Settings(str(folder), arguments.solver, arguments.overlays,
                                arguments.mode))
    progress.finish()
    return batch, rows, done.count


def run(arguments):
    try:
        manifest, folder = _start(arguments)
    except (ManifestError, OSError) as error:
        print(f"snake batch: {error}", file=sys.stderr)
        return 2
    try:
        with _termination_raised(), contextlib.ExitStack() as stack:
            ran = _run(arguments, manifest, folder, stack)
            if ran is None:
                return 2
            batch, rows, before = ran
            try:
                rows.write(folder)
            except OSError as error:
                print(f"snake batch: cannot write {folder / output.RESULTS_NAME}: {error}",
                      file=sys.stderr)
                return 2
    except (ClusterError, ManifestError) as error:
        print(f"snake batch: {error}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print("\nsnake batch: interrupted; run again with --resume to finish", file=sys.stderr)
        return 130
    except _Terminated:
        print("\nsnake batch: terminated; run again with --resume to finish", file=sys.stderr)
        return 143
    ok = manifest.count - batch.failed - batch.warned
    print(f"{manifest.count} jobs: {ok} ok ({before} done before), {batch.warned} warned, "
          f"{batch.failed} failed; rows in {folder / output.RESULTS_NAME}")
    return 1 if batch.failed or batch.warned else 0


COMMAND = Command(help="segment every image of a CSV manifest on a Dask cluster",
                  configure=configure, run=run)
