"""The threads that do the requests' work, how many requests of a kind are taken
on, and the step watch that stops a segmentation.

The event loop only reads requests and writes answers; everything that costs time
(parsing a body, decoding and preparing an image, segmenting, drawing, encoding the
answer) runs on a fixed number of worker threads. Each request's pieces of work wait
in a line of their own, and a thread that comes free takes the next piece of the
line served longest ago: a sweep's many trials and a single segmentation take turns,
so that a small request is never stuck behind a large one.

A kind of request (segmentations, pictures) is admitted a fixed number at a time,
before its body is read: the next one gets 503 at once, so that the bodies held at
once stay bounded.

A library call cannot be stopped from outside its thread; the library calls back
after every step, though, so the step watch ends a segmentation at the first step
after its deadline, after its client has gone or once the server is stopping. Its
thread then goes to the next piece of work. Killing the call in any other way would
mean killing the process and every other request with it.
"""

import asyncio
import collections
import contextlib
import threading
import time
from concurrent.futures import Future

from .limits import Busy, ClientGone, PastDeadline, Stopping

# How often a request waiting for a thread looks whether its client is still there.
WAIT_CHECK_SECONDS = 0.25


class Admission:
    """At most `places` requests of one kind at once (used on the event loop)."""

    def __init__(self, places, kind):
        self._free, self._count, self._kind = places, places, kind

    @contextlib.contextmanager
    def place(self):
        if not self._free:
            raise Busy(f"the server is already handling {self._count} {self._kind}, its "
                       "limit; try again in a moment")
        self._free -= 1
        try:
            yield
        finally:
            self._free += 1


class Workers:
    """`count` threads taking the requests' pieces of work in turns."""

    def __init__(self, count):
        self._lock = threading.Condition()
        self._lines = collections.OrderedDict()  # owner -> deque of (future, call), oldest first
        self.stopping = threading.Event()
        self._threads = [threading.Thread(target=self._work, name=f"snake-worker-{index}")
                         for index in range(count)]
        for thread in self._threads:
            thread.start()

    def submit(self, owner, call):
        """A Future of call(), run when owner's turn comes."""
        future = Future()
        with self._lock:
            if self.stopping.is_set():
                raise Stopping("the server is stopping")
            self._lines.setdefault(owner, collections.deque()).append((future, call))
            self._lock.notify()
        return future

    async def run(self, owner, call, client_gone):
        """call()'s result, run on a worker; leaves the line when the client goes."""
        (result,) = await self.run_all(owner, [call], client_gone)
        return result

    async def run_all(self, owner, calls, client_gone):
        """The results of the calls, run on the workers in owner's turns. When one
        fails or the client goes, the others waiting are dropped (those running end
        at their next step: StepWatch) and the failure is raised."""
        futures = [asyncio.wrap_future(self.submit(owner, call)) for call in calls]
        try:
            pending = set(futures)
            while pending:
                done, pending = await asyncio.wait(pending, timeout=WAIT_CHECK_SECONDS,
                                                   return_when=asyncio.FIRST_EXCEPTION)
                for future in done:
                    future.result()  # raises a failure
                if pending and client_gone():
                    raise ClientGone("the client left while its request waited")
            return [future.result() for future in futures]
        finally:
            for future in futures:
                if not future.cancel() and not future.cancelled():
                    future.exception()  # seen: no warning that nobody looked at it

    def _next(self):
        """The next piece of work, from the line served longest ago; None to stop."""
        with self._lock:
            while not self._lines and not self.stopping.is_set():
                self._lock.wait()
            if not self._lines:
                return None
            owner, line = next(iter(self._lines.items()))
            piece = line.popleft()
            del self._lines[owner]
            if line:
                self._lines[owner] = line  # to the back
            return piece

    def _work(self):
        while (piece := self._next()) is not None:
            self._run(*piece)
            piece = None  # nothing held while waiting

    @staticmethod
    def _run(future, call):
        if not future.set_running_or_notify_cancel():
            return
        try:
            result = call()
        except BaseException as error:
            future.set_exception(error)
        else:
            future.set_result(result)

    def stop(self):
        """Drops the work waiting; running calls end at their next step. Returns
        when every thread has ended."""
        with self._lock:
            self.stopping.set()
            for line in self._lines.values():
                for future, _ in line:
                    future.cancel()
            self._lines.clear()
            self._lock.notify_all()
        for thread in self._threads:
            thread.join()


class StepWatch:
    """The step callback that stops a segmentation, a sweep's trials or a label
    image: it raises, and the package cancels the call there and raises the same
    from it. Its deadline runs from its first call of start()."""

    def __init__(self, deadline, client_gone, stopping, what="segmentation"):
        self._deadline, self._client_gone, self._stopping = deadline, client_gone, stopping
        self._what, self._ends = what, None

    def start(self):
        if self._ends is None:
            self._ends = time.monotonic() + self._deadline

    def check(self, step=None):
        if self._stopping.is_set():
            raise Stopping("the server is stopping")
        if self._client_gone():
            raise ClientGone(f"the client left during its {self._what}")
        if self._ends is not None and time.monotonic() > self._ends:
            after = "" if step is None else f" after step {step}"
            raise PastDeadline(f"the {self._what} ran longer than the limit of "
                               f"{self._deadline:g} s and was stopped{after}")

    def __call__(self, step, points):
        self.check(step)
        return False
