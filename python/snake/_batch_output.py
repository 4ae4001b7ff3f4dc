"""The files a batch writes in its output folder, each written whole or not at all.

Every file is written under a temporary name in the folder and renamed into place,
so a batch killed at any moment leaves complete files and temporary ones, which the
next run removes. The journal records each finished job as one line appended after
its pictures are in place: its parameters, the size and modification time of its
image file, the library build that made it and its row of results.csv. --resume
reads it to skip the jobs whose entry still holds, and to rebuild their rows.
(Nothing is synced to disk: this guards against a killed process, not against a
power cut.)

A run may have more jobs than memory holds as rows or entries: the journal of an
earlier run is looked up through an index of 16 bytes a line, and the rows of
results.csv wait in a temporary file until the end.
"""

import csv
import io
import json
import os
import tempfile
from array import array
from contextlib import suppress

import numpy as np

from ._files import PARTIAL_PREFIX, write_together, write_whole

JOURNAL_NAME = ".snake-batch-journal.jsonl"
RESULTS_NAME = "results.csv"
RESULT_COLUMNS = ("image", "name", "status", "contour_pixels", "region_area", "points",
                  "stop", "steps", "diagnostic", "seconds")
# Longer than any line the batch writes (its seeds are a manifest field, at most
# csv's 131072 characters): a longer one is damage, and is not held.
MAX_JOURNAL_LINE = 4 * 1024 * 1024


def picture_paths(folder, name):
    """The contour and region pictures and the contour's GeoJSON of the job named name."""
    return (folder / f"{name}-contour.png", folder / f"{name}-region.png",
            folder / f"{name}-contour.geojson")


def overlay_path(folder, name):
    """The contour over the image, which --overlays writes too."""
    return folder / f"{name}-overlay.png"


def write_pictures(folder, name, contour_png, region_png, geojson, overlay_png=None):
    """A job's files, all or none: its three pictures, and its overlay when given."""
    files = dict(zip(picture_paths(folder, name), (contour_png, region_png, geojson)))
    if overlay_png is not None:
        files[overlay_path(folder, name)] = overlay_png
    write_together(files)


def file_state(status):
    """What tells that an image file changed, from its os.stat_result: its size and
    modification time."""
    return {"size": status.st_size, "mtime_ns": status.st_mtime_ns}


def image_file_state(path):
    return file_state(os.stat(path))


def remove_partial_files(folder):
    """Removes the temporary files that a killed run left behind (going through the
    folder entry by entry: Path.glob lists a folder of every job's files whole)."""
    with os.scandir(folder) as entries:
        for entry in entries:
            if entry.name.startswith(PARTIAL_PREFIX):
                with suppress(FileNotFoundError):
                    os.unlink(entry.path)


def remove_pictures(folder, name):
    """Removes a job's files left by an earlier run, so that a job that fails now
    has none (what cannot be removed, a folder in the way, stays)."""
    for path in picture_paths(folder, name) + (overlay_path(folder, name),):
        with suppress(OSError):
            path.unlink()


def _journal_line(entry):
    return (json.dumps(entry, separators=(",", ":")) + "\n").encode()


def journal_entries(stream):
    """(offset, entry) of each whole line of a journal opened in binary. A line
    without its newline was cut by a kill, and one that does not parse or is longer
    than MAX_JOURNAL_LINE was damaged: such lines are left out."""
    offset, starts_line = 0, True
    while line := stream.readline(MAX_JOURNAL_LINE):
        start, offset = offset, offset + len(line)
        whole, starts_line = starts_line and line.endswith(b"\n"), line.endswith(b"\n")
        if not whole:
            continue
        try:
            entry = json.loads(line)
            if isinstance(entry, dict) and isinstance(entry.get("name"), str):
                yield start, entry
        except (ValueError, RecursionError):
            continue


class JournalIndex:
    """An earlier run's journal, its entries found by job name: the last entry of a
    name wins. In memory it keeps a hash of the name and an offset a line, and reads
    a line again when it is asked for."""

    def __init__(self, folder):
        try:
            self._file = open(folder / JOURNAL_NAME, "rb")
        except FileNotFoundError:
            self._file = None
        hashes, offsets = array("q"), array("q")
        for offset, entry in journal_entries(self._file) if self._file else ():
            hashes.append(hash(entry["name"]))
            offsets.append(offset)
        order = np.argsort(np.frombuffer(hashes, np.int64), kind="stable")
        self._hashes = np.frombuffer(hashes, np.int64)[order]
        self._offsets = np.frombuffer(offsets, np.int64)[order]

    def entry(self, name):
        """The last entry of the job named name, or None."""
        first, end = (np.searchsorted(self._hashes, hash(name), side) for side in ("left", "right"))
        for position in reversed(range(first, end)):  # later lines last
            self._file.seek(self._offsets[position])
            found = next(journal_entries(self._file), None)
            if found is not None and found[1]["name"] == name:
                return found[1]
        return None

    def close(self):
        if self._file:
            self._file.close()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


def _write_all(fd, data):
    while data:
        data = data[os.write(fd, data):]


class Journal:
    """The record of finished jobs: starts with the entries kept from an earlier
    run (an iterable, which is read as the journal is written), then takes one line
    for each job finished now."""

    def __init__(self, folder, kept_entries):
        path = folder / JOURNAL_NAME
        write_whole(path, (_journal_line(entry) for entry in kept_entries))
        self._fd = os.open(path, os.O_WRONLY | os.O_APPEND)
        self._end = os.fstat(self._fd).st_size  # this run alone writes it

    def add(self, entry):
        """Appends the entry's line, or raises with the journal as it was."""
        line = _journal_line(entry)
        try:
            _write_all(self._fd, line)
        except OSError:  # a full disk: no cut line for the next entry to follow
            with suppress(OSError):
                os.ftruncate(self._fd, self._end)
            raise
        self._end += len(line)

    def close(self):
        os.close(self._fd)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


class ResultRows:
    """The rows of results.csv, taken in any order as jobs end and written in
    manifest order at the end; they wait in an unnamed temporary file, which goes
    with the process however it ends."""

    def __init__(self, count):
        self._spool, self._end = tempfile.TemporaryFile(), 0
        self._offsets = np.full(count, -1, np.int64)
        self._lengths = np.zeros(count, np.int32)
        self._text = io.StringIO(newline="")
        self._writer = csv.DictWriter(self._text, fieldnames=RESULT_COLUMNS,
                                      lineterminator="\n")

    def _line(self, row=None):
        self._text.seek(0)
        self._text.truncate()
        if row is None:
            self._writer.writeheader()
        else:
            self._writer.writerow(row)
        return self._text.getvalue().encode()

    def add(self, index, row):
        """The row of the job at index, a dict of RESULT_COLUMNS."""
        line = self._line(row)
        self._offsets[index], self._lengths[index] = self._end, len(line)
        self._spool.write(line)
        self._end += len(line)

    def _lines(self):
        yield self._line()
        for offset, length in zip(self._offsets, self._lengths):
            if offset >= 0:
                self._spool.seek(offset)
                yield self._spool.read(length)

    def write(self, folder):
        """results.csv: one row per job in manifest order, the columns RESULT_COLUMNS."""
        write_whole(folder / RESULTS_NAME, self._lines())

    def close(self):
        self._spool.close()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
