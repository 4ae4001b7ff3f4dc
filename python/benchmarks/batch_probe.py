"""Runs `python3 -m snake batch ARGUMENTS` in this process, for batch_throughput.py,
and writes as JSON to the file that SNAKE_PROBE_OUT names what the run cost, from
the progress line's start to the moment its last job was counted (before the
cluster is shut down, which the package of an earlier commit did first):

  rate       jobs a second over that time
  client     CPU seconds of this process meanwhile (with a local cluster its
             scheduler and nannies run in this process too)
  workers    CPU seconds of the worker processes meanwhile: this process's children,
             or the process trees of the pids in SNAKE_PROBE_WORKERS
  scheduler  CPU seconds of the process tree of SNAKE_PROBE_SCHEDULER, if given
  peak_rss_mib   this process's peak resident memory over the whole run
  seconds        the whole run's time, start-up and shut-down included
  tasks, jobs    the tasks submitted and the jobs they held; failed, the jobs failed
(A run that ran no job, all of them done before, has the last three alone.)

The snake package imported is the one on PYTHONPATH, so that the same probe measures
the package of another commit.
"""

import json
import os
import resource
import sys
import time

import distributed
import psutil

from snake import _progress
from snake.__main__ import main


def _tree_seconds(roots):
    seconds = 0.0
    for root in roots:
        try:
            processes = [root] + root.children(recursive=True)
        except psutil.NoSuchProcess:
            continue
        for process in processes:
            try:
                times = process.cpu_times()
                seconds += times.user + times.system
            except psutil.NoSuchProcess:
                pass
    return seconds


def _peak_mib():
    """This process's peak resident memory since it started: VmHWM, not ru_maxrss,
    which keeps the peak of the process that forked it across the exec."""
    with open("/proc/self/status") as status:
        line = next(line for line in status if line.startswith("VmHWM:"))
    return int(line.split()[1]) / 1024


def _pids(variable):
    return [psutil.Process(int(pid)) for pid in os.environ.get(variable, "").split(",") if pid]


def main_probe():
    workers, scheduler = _pids("SNAKE_PROBE_WORKERS"), _pids("SNAKE_PROBE_SCHEDULER")
    marks, counts = {}, {"tasks": 0, "jobs": 0, "failed": 0, "counted": 0}

    def snapshot():
        own = resource.getrusage(resource.RUSAGE_SELF)
        return {"time": time.perf_counter(), "client": own.ru_utime + own.ru_stime,
                "workers": _tree_seconds(workers or psutil.Process().children()),
                "scheduler": _tree_seconds(scheduler)}

    start, advance = _progress.Progress.start, _progress.Progress.advance

    def marked_start(self):
        marks["start"] = snapshot()
        start(self)

    def marked_advance(self, failed):
        advance(self, failed)
        counts["counted"] += 1
        counts["failed"] += failed
        if self._done >= self._total:
            marks["end"] = snapshot()

    submit = distributed.Client.submit

    def counted_submit(self, function, *arguments, **options):
        counts["tasks"] += 1
        task = arguments[-1]  # the task's jobs come last, as a list or in a Task
        counts["jobs"] += len(getattr(task, "jobs", task))
        return submit(self, function, *arguments, **options)

    _progress.Progress.start, _progress.Progress.advance = marked_start, marked_advance
    distributed.Client.submit = counted_submit
    began = time.perf_counter()
    status = main(["batch", *sys.argv[1:]])
    cost = {key: marks["end"][key] - marks["start"][key] for key in marks.get("end", {})}
    if cost:
        cost["rate"] = counts["counted"] / cost.pop("time")
    cost.update(counts, peak_rss_mib=_peak_mib(), seconds=time.perf_counter() - began)
    with open(os.environ["SNAKE_PROBE_OUT"], "w") as stream:
        json.dump(cost, stream)
    return status


if __name__ == "__main__":
    sys.exit(main_probe())
