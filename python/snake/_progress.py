"""A plain-text progress line: jobs done of the total, failed, and the rate."""

import sys
import time

BAR_WIDTH = 24


class Progress:
    """On a terminal the line is redrawn in place a few times a second; anywhere
    else (a log file, a pipe) a whole line is written every `interval` seconds and
    at the end, so that a log holds a readable history rather than carriage
    returns."""

    def __init__(self, total, done=0, stream=None, clock=time.monotonic, interval=None):
        self._stream = stream if stream is not None else sys.stderr
        self._terminal = self._stream.isatty()
        self._interval = interval if interval is not None else (0.1 if self._terminal else 10.0)
        self._clock = clock
        self._total, self._done, self._failed, self._here = total, done, 0, 0
        self._start = self._written = clock()
        self._shown = False  # whether the last line drawn is still the current one

    def line(self):
        elapsed = self._clock() - self._start
        rate = self._here / elapsed if elapsed > 0 else 0.0
        filled = BAR_WIDTH * self._done // self._total if self._total else BAR_WIDTH
        return (f"[{'#' * filled}{'-' * (BAR_WIDTH - filled)}] {self._done}/{self._total} "
                f"done, {self._failed} failed, {rate:.2f} jobs/s")

    def start(self):
        """Starts the rate's clock: call it when the jobs begin to run."""
        self._start, self._here = self._clock(), 0

    def advance(self, failed):
        """Counts one more job finished in this run."""
        self._done += 1
        self._here += 1
        self._failed += failed
        self._shown = False
        if self._clock() - self._written >= self._interval:
            self._draw()

    def message(self, text):
        """Writes a line of its own, above the progress line on a terminal."""
        if self._terminal:
            self._stream.write("\r\033[K" + text + "\n")
            self._draw()
        else:
            self._stream.write(text + "\n")
            self._stream.flush()

    def finish(self):
        if not self._shown:
            self._draw()
        if self._terminal:
            self._stream.write("\n")
        self._stream.flush()

    def _draw(self):
        self._written, self._shown = self._clock(), True
        if self._terminal:
            self._stream.write("\r\033[K" + self.line())
        else:
            self._stream.write(self.line() + "\n")
        self._stream.flush()
