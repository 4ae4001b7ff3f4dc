"""The files a batch writes in its output folder, each written whole or not at all.

Every file is written under a temporary name in the folder and renamed into place,
so a batch killed at any moment leaves complete files and temporary ones, which the
next run removes. The journal records each finished job as one line appended after
its pictures are in place; --resume reads it to skip those jobs and to rebuild their
rows of results.csv. (Nothing is synced to disk: this guards against a killed
process, not against a power cut.)
"""

import csv
import io
import json
import os
from contextlib import suppress

from ._files import PARTIAL_PREFIX, write_whole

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


def remove_partial_files(folder):
    """Removes the temporary files that a killed run left behind."""
    for path in folder.glob(PARTIAL_PREFIX + "*"):
        with suppress(FileNotFoundError):
            path.unlink()


def remove_pictures(folder, name):
    """Removes a job's files left by an earlier run, so that a job that fails now
    has none."""
    for path in picture_paths(folder, name) + (overlay_path(folder, name),):
        with suppress(FileNotFoundError):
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


class Journal:
    """The record of finished jobs: starts with the entries kept from an earlier
    run, then takes one line for each job finished now."""

    def __init__(self, folder, kept_entries):
        path = folder / JOURNAL_NAME
        write_whole(path, b"".join(_journal_line(entry) for entry in kept_entries))
        self._fd = os.open(path, os.O_WRONLY | os.O_APPEND)

    def add(self, entry):
        data = _journal_line(entry)
        while data:
            data = data[os.write(self._fd, data):]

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
