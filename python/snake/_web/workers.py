"""How many requests of a kind the server takes on, and the segmentations' turns.

A kind of request with a pool (segmentations, previews) is admitted a fixed number
at a time, before its body is read: the next one gets 503 at once, so that those
kinds never take all the connections and the bodies held at once stay bounded.
Of the admitted segmentations, `workers` run at once and the others wait their
turn, each leaving the queue when its client goes.

A segmentation runs in its request's thread, and a thread cannot be stopped from
outside; the library calls back after every step, though, so the step watch ends a
segmentation at the first step after its deadline or after its client has gone.
Its turn then passes to the next waiting request as soon as the call has returned.
Killing the call in any other way would mean killing the process and every other
request with it.
"""

import collections
import contextlib
import threading
import time

from .limits import Busy, ClientGone, PastDeadline

# How often a waiting request looks whether its client is still there.
WAIT_CHECK_SECONDS = 0.25


class Admission:
    """At most `places` requests of one kind at once."""

    def __init__(self, places, kind):
        self._places, self._count, self._kind = threading.BoundedSemaphore(places), places, kind

    @contextlib.contextmanager
    def place(self):
        if not self._places.acquire(blocking=False):
            raise Busy(f"the server is already handling {self._count} {self._kind}, its "
                       "limit; try again in a moment")
        try:
            yield
        finally:
            self._places.release()


class Workers:
    """Turns for `count` segmentations at once, each with `deadline` seconds, taken
    in the order asked for: a worker that comes free goes to the longest waiting."""

    def __init__(self, count, deadline):
        self._lock = threading.Lock()
        self._free, self._deadline = count, deadline
        self._waiting = collections.deque()  # the Events of the requests in line

    @contextlib.contextmanager
    def turn(self, client_gone):
        """Waits for a turn; yields the step watch of the segmentation."""
        given = threading.Event()
        with self._lock:
            if self._free:
                self._free -= 1
                given.set()
            else:
                self._waiting.append(given)
        while not given.wait(WAIT_CHECK_SECONDS):
            if client_gone() and self._leave_the_line(given):
                raise ClientGone("the client left while its segmentation waited")
        try:
            yield StepWatch(self._deadline, client_gone)
        finally:
            with self._lock:
                if self._waiting:
                    self._waiting.popleft().set()
                else:
                    self._free += 1

    def _leave_the_line(self, given):
        """False when the turn came meanwhile: the step watch then stops the call."""
        with self._lock:
            if given.is_set():
                return False
            self._waiting.remove(given)
            return True


class StepWatch:
    """The step callback that stops a segmentation: it raises, and the package
    cancels the call there and raises the same from it."""

    def __init__(self, deadline, client_gone):
        self._deadline, self._client_gone = deadline, client_gone
        self._ends = time.monotonic() + deadline

    def __call__(self, step, points):
        if self._client_gone():
            raise ClientGone("the client left during its segmentation")
        if time.monotonic() > self._ends:
            raise PastDeadline(f"the segmentation ran longer than the limit of "
                               f"{self._deadline:g} s and was stopped after step {step}")
        return False
