"""Reading what the library writes to the process's standard output (fd 1).

The library writes its lines straight to fd 1, so the only way to read them is to
point fd 1 at a temporary file for the length of the call. That redirection is
process-wide: while it lasts, no other call of the library may run (its lines would
land in the wrong capture), so capturing calls hold the gate exclusively and plain
calls hold it shared.
"""

import contextlib
import ctypes
import os
import sys
import tempfile
import threading

LIBRARY_LINES = ("a1",)
DIAGNOSTIC_LINES = ("exceeded 5*initialSnakePoints", "the contour collapsed to itself")

_libc = ctypes.CDLL(None)
_libc.fflush.argtypes = [ctypes.c_void_p]


class _Gate:
    """Many shared holders at once, or one exclusive holder; a waiting exclusive
    holder goes first so that a stream of plain calls cannot starve it."""

    def __init__(self):
        self._condition = threading.Condition()
        self._shared = 0
        self._exclusive = False
        self._waiting = 0

    @contextlib.contextmanager
    def shared(self):
        with self._condition:
            self._condition.wait_for(lambda: not self._exclusive and not self._waiting)
            self._shared += 1
        try:
            yield
        finally:
            with self._condition:
                self._shared -= 1
                self._condition.notify_all()

    @contextlib.contextmanager
    def exclusive(self):
        with self._condition:
            self._waiting += 1
            self._condition.wait_for(lambda: not self._exclusive and not self._shared)
            self._waiting -= 1
            self._exclusive = True
        try:
            yield
        finally:
            with self._condition:
                self._exclusive = False
                self._condition.notify_all()


gate = _Gate()


def flush_host_output():
    """Writes out what the host has buffered, so that it keeps its place before the
    library's lines."""
    for stream in (sys.stdout, sys.__stdout__):
        if stream is not None:
            with contextlib.suppress(Exception):
                stream.flush()
    _libc.fflush(None)


def split_library_output(text):
    """(diagnostic line or None, text that is not the library's) of captured text.

    The first "a1" and the first diagnostic line are the library's; anything else
    was written by the host's other threads during the capture.
    """
    lines = text.splitlines(keepends=True)
    diagnostic = None
    foreign = []
    own = list(LIBRARY_LINES)
    for line in lines:
        bare = line.rstrip("\n")
        if bare in own:
            own.remove(bare)
        elif diagnostic is None and bare in DIAGNOSTIC_LINES:
            diagnostic = bare
        else:
            foreign.append(line)
    return diagnostic, "".join(foreign)


def call_capturing_stdout(call):
    """Runs call() with fd 1 sent to a temporary file; returns what call returned
    and the diagnostic line written meanwhile, or None. Other text captured
    meanwhile is passed on to fd 1."""
    with gate.exclusive(), tempfile.TemporaryFile(mode="w+b") as sink:
        flush_host_output()
        saved = os.dup(1)
        try:
            os.dup2(sink.fileno(), 1)
            try:
                value = call()
            finally:
                flush_host_output()
                os.dup2(saved, 1)
        finally:
            os.close(saved)
        sink.seek(0)
        diagnostic, foreign = split_library_output(sink.read().decode(errors="replace"))
        _write_all(1, foreign.encode())
    return value, diagnostic


def _write_all(fd, data):
    while data:
        data = data[os.write(fd, data):]
