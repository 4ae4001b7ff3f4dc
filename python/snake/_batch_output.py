"""The files a batch writes in its output folder, each written whole or not at all.

Every file is written under a temporary name in the folder and renamed into place,
so a batch killed at any moment leaves complete files and temporary ones, which the
next run removes. The journal records each finished job as one line appended after
its pictures are in place: its parameters, the size and modification time of its
image file, the library build that made it and its row of results.csv. --resume
reads it to skip the jobs whose entry still holds, and to rebuild their rows.
(Nothing is synced to disk: this guards against a killed process, not against a
power cut.)
"""

import csv
import io
import json
import os
from contextlib import suppress

from ._files import PARTIAL_PREFIX, write_together, write_whole

JOURNAL_NAME = ".snake-batch-journal.jsonl"
RESULTS_NAME = "results.csv"
RESULT_COLUMNS = ("image", "name", "status", "contour_pixels", "region_area", "points",
                  "stop", "steps", "diagnostic", "seconds")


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


def image_file_state(path):
    """What tells that an image file changed: its size and modification time."""
    status = os.stat(path)
    return {"size": status.st_size, "mtime_ns": status.st_mtime_ns}


def remove_partial_files(folder):
    """Removes the temporary files that a killed run left behind."""
    for path in folder.glob(PARTIAL_PREFIX + "*"):
        with suppress(FileNotFoundError):
            path.unlink()


def remove_pictures(folder, name):
    """Removes a job's files left by an earlier run, so that a job that fails now
    has none (what cannot be removed, a folder in the way, stays)."""
    for path in picture_paths(folder, name) + (overlay_path(folder, name),):
        with suppress(OSError):
            path.unlink()


def _journal_line(entry):
    return (json.dumps(entry, separators=(",", ":")) + "\n").encode()


def read_journal(folder):
    """The journal's entries by job name, the last one of a name winning. A line
    without its newline was cut by a kill and is left out."""
    try:
        data = (folder / JOURNAL_NAME).read_bytes()
    except FileNotFoundError:
        return {}
    entries = {}
    for line in data.split(b"\n")[:-1]:
        try:
            entry = json.loads(line)
            entries[entry["name"]] = entry
        except (ValueError, KeyError, TypeError):
            continue
    return entries


def _write_all(fd, data):
    while data:
        data = data[os.write(fd, data):]


class Journal:
    """The record of finished jobs: starts with the entries kept from an earlier
    run, then takes one line for each job finished now."""

    def __init__(self, folder, kept_entries):
        path = folder / JOURNAL_NAME
        write_whole(path, b"".join(_journal_line(entry) for entry in kept_entries))
        self._fd = os.open(path, os.O_WRONLY | os.O_APPEND)

    def add(self, entry):
        """Appends the entry's line, or raises with the journal as it was."""
        end = os.lseek(self._fd, 0, os.SEEK_END)
        try:
            _write_all(self._fd, _journal_line(entry))
        except OSError:  # a full disk: no cut line for the next entry to follow
            with suppress(OSError):
                os.ftruncate(self._fd, end)
            raise

    def close(self):
        os.close(self._fd)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


def write_results(folder, rows):
    """results.csv: one row per job in manifest order, the columns RESULT_COLUMNS."""
    text = io.StringIO(newline="")
    writer = csv.DictWriter(text, fieldnames=RESULT_COLUMNS, lineterminator="\n")
    writer.writeheader()
    writer.writerows(rows)
    write_whole(folder / RESULTS_NAME, text.getvalue().encode())
