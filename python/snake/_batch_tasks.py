"""Running a batch's jobs as tasks on a Dask cluster.

Jobs go out several to a task, as many as TASK_SECONDS of work at the time the jobs
have taken so far, so that Dask's own cost per task (about a millisecond, most of it
on the one thread of the client and the scheduler) stays small beside the work;
fewer towards the end, so that the last tasks leave no thread idle long. Only a few
tasks per worker thread are in flight, so a manifest of any length runs in bounded
memory.

A worker process that dies (killed, out of memory, crashed) has its tasks run again
elsewhere by Dask, up to its allowed failures; a task that Dask gives up on has its
jobs run again one to a task and one such task at a time, so that a job that kills
every worker it runs on fails alone.
"""

import collections
import math

TASK_SECONDS = 0.5  # of work a task, by measurement (see docs/batch.md)
MAX_JOBS_PER_TASK = 64  # bounds what a task holds, however fast its jobs
TAIL_SHARES = 2  # a task takes at most 1 / (TAIL_SHARES x threads) of the jobs left
TASKS_IN_FLIGHT_PER_THREAD = 2


class JobQueue:
    """The jobs still to run, taken from a pass over the manifest as tasks need
    them: the rows that cannot run fail on the way, the jobs done before are passed
    over."""

    def __init__(self, manifest, skipped, batch):
        self._jobs, self._count, self._skipped, self._batch = (
            manifest.jobs(), manifest.count, skipped, batch)
        self.left = manifest.count  # rows not yet taken

    def take(self, count):
        chunk = []
        while len(chunk) < count and (job := next(self._jobs, None)) is not None:
            self.left = self._count - job.index - 1
            if self._skipped[job.index]:
                continue
            if job.error is not None:
                self._batch.fail(job, job.error)
            else:
                chunk.append(job)
        return chunk


class TaskSizes:
    """How many jobs the next task takes: one until a job has been timed, then
    TASK_SECONDS of work at the mean time of the jobs so far, at most
    MAX_JOBS_PER_TASK, and at most a share of the jobs left for each thread, so that
    tasks get smaller towards the end (guided self-scheduling)."""

    def __init__(self, threads):
        self._threads, self._jobs, self._seconds = threads, 0, 0.0

    def observe(self, outcome):
        if outcome.seconds:
            self._jobs += 1
            self._seconds += outcome.seconds

    def next(self, left):
        if not self._jobs:
            return 1
        wanted = math.ceil(TASK_SECONDS * self._jobs / self._seconds)
        return max(1, min(wanted, MAX_JOBS_PER_TASK, left // (TAIL_SHARES * self._threads)))


def _job_arguments(job):
    return str(job.path), job.name, job.seeds, job.spacing, job.pressure


def _worker_failure(error):
    from distributed import KilledWorker

    if isinstance(error, KilledWorker):
        times = error.allowed_failures + 1
        return (f"the worker process died every time it ran this job ({times} "
                f"time{'s' if times > 1 else ''}; killed, out of memory or crashed)")
    return f"the job's worker failed: {type(error).__name__}: {error}"


def run_on_cluster(client, batch, queue, settings):
    """Runs the queue's jobs several to a task (see TaskSizes), keeping a few tasks
    per worker thread in flight. A task that failed as a whole has its jobs run
    again one to a task, one at a time."""
    import dask
    from distributed import as_completed

    from ._batch_job import Task, run_task

    threads = sum(client.nthreads().values())
    window, sizes = TASKS_IN_FLIGHT_PER_THREAD * threads, TaskSizes(threads)
    batch.progress.start()
    suspects = collections.deque()  # jobs to run alone
    # Results are fetched as tasks finish, not one waiting call each.
    running = as_completed(with_results=True, raise_errors=False)
    jobs_of = {}  # future -> (jobs, whether it runs a suspect alone)

    def submit(chunk, alone):
        future = client.submit(run_task, Task(settings, tuple(map(_job_arguments, chunk))),
                               pure=False)
        jobs_of[future] = (chunk, alone)
        running.add(future)

    def submit_next():
        if suspects and not any(alone for _, alone in jobs_of.values()):
            submit([suspects.popleft()], alone=True)
        elif chunk := queue.take(sizes.next(queue.left)):
            submit(chunk, alone=False)

    # The client would read the source of the calling code at every submit.
    with dask.config.set({"distributed.diagnostics.computations.ignore-modules": [".*"]}):
        for _ in range(max(window, 1)):
            submit_next()
        for future, outcomes in running:
            jobs, alone = jobs_of.pop(future)
            if future.status == "finished":
                for job, outcome in zip(jobs, outcomes):
                    sizes.observe(outcome)
                    batch.finish(job, outcome)
            elif alone:
                error = outcomes[1] if isinstance(outcomes, tuple) else outcomes
                batch.fail(jobs[0], _worker_failure(error))
            else:  # a worker died under it too often, or it could not run at all
                suspects.extend(jobs)
            future.release()
            submit_next()
