"""Reading a batch manifest: a CSV file with a header and one job a row, as a stream.

Columns (by header name, in any order):
    image     path of the image, relative to the manifest's folder (or absolute)
    seeds     the seed polygon, as any front end takes it (see _seed_text.py)
    spacing   optional, a whole number of pixels; empty or absent: the default
    pressure  optional, a real number; empty or absent: the default

A manifest that cannot be read, or whose header lacks a required column or names an
unknown one, is a usage error (ManifestError). A row that cannot be parsed becomes a
job that fails alone, with the reason in its error; so does a row with a field over
csv's limit (131072 characters) or a line over MAX_LINE_CHARS, which are not held.

A manifest may hold more jobs than memory holds as objects, so it is read as often
as the batch needs, one job at a time: a first pass counts the rows and keeps what
their output names need (9 bytes a row), each later pass makes the jobs anew. A
manifest that changes in between is refused.
"""

import csv
import io
from array import array
from dataclasses import dataclass
from pathlib import Path
from typing import List, Optional, Tuple

import numpy as np

from . import _defaults
from ._images import UnreadableFile, open_regular_file
from ._seed_text import parse_seeds

REQUIRED_COLUMNS = ("image", "seeds")
OPTIONAL_COLUMNS = {"spacing": _defaults.SPACING, "pressure": _defaults.PRESSURE}
MAX_LINE_CHARS = 1024 * 1024  # room for csv's longest fields, a few to a line
_LINE_ENDS = ("\n", "\r")  # what ends a line that csv reads, newline=""


class ManifestError(ValueError):
    """The manifest as a whole cannot be used."""


@dataclass
class Job:
    index: int  # of the job among the manifest's, from 0
    line: int  # line of the manifest the row starts on, for messages
    image: str  # the path as the manifest writes it
    path: Optional[Path] = None  # where the image is
    seeds: Optional[List[Tuple[int, int]]] = None
    spacing: int = OPTIONAL_COLUMNS["spacing"]
    pressure: float = OPTIONAL_COLUMNS["pressure"]
    solver: str = _defaults.SOLVER
    mode: str = _defaults.MODE
    error: Optional[str] = None  # why the row cannot run, if it cannot
    name: str = ""  # prefix of the job's output files, see _OutputNames

    def parameters(self):
        """What the job computes from, as plain JSON values: a finished job whose
        parameters differ from these is not this job's result."""
        return {"image": self.image, "seeds": [list(pair) for pair in self.seeds or []],
                "spacing": self.spacing, "pressure": self.pressure, "solver": self.solver,
                "mode": self.mode}


def _check_header(header, manifest):
    if header is None:
        raise ManifestError(f"{manifest} is empty: it needs a header line "
                            f"({','.join(REQUIRED_COLUMNS)}[,spacing][,pressure])")
    names = [name.strip() for name in header]
    missing = [name for name in REQUIRED_COLUMNS if name not in names]
    unknown = [name for name in names if name not in REQUIRED_COLUMNS + tuple(OPTIONAL_COLUMNS)]
    repeated = sorted({name for name in names if names.count(name) > 1})
    for problem, columns in (("lacks the column", missing), ("has the unknown column", unknown),
                             ("repeats the column", repeated)):
        if columns:
            raise ManifestError(f"the header of {manifest} {problem}"
                                f"{'s' if len(columns) > 1 else ''} {', '.join(columns)}; "
                                f"columns are image, seeds and optionally spacing, pressure")
    return names


def _parse_number(text, kind, column):
    try:
        return kind(text)
    except ValueError:
        noun = "a whole number" if kind is int else "a number"
        raise ValueError(f'{column} "{text}" is not {noun}') from None


def _image_cell(fields, names):
    """The image path of a row, even of one with the wrong number of fields."""
    position = names.index("image")
    return fields[position].strip() if position < len(fields) else ""


def _job(index, line, fields, problem, names, folder, solver, mode):
    if problem is not None:
        return Job(index, line, "", error=problem)
    image = _image_cell(fields, names)
    if len(fields) != len(names):
        return Job(index, line, image,
                   error=f"the row has {len(fields)} fields, the header {len(names)}")
    cells = {name: value.strip() for name, value in zip(names, fields)}
    job = Job(index, line, image, solver=solver, mode=mode)
    try:
        if not job.image:
            raise ValueError("the image path is empty")
        job.path = folder / job.image
        job.seeds = parse_seeds(cells["seeds"])
        for column, default in OPTIONAL_COLUMNS.items():
            if cells.get(column):
                setattr(job, column, _parse_number(cells[column], type(default), column))
    except (ValueError, TypeError) as error:
        job.error = str(error)
    return job


class _BoundedLines:
    """The lines of a text stream, none held longer than MAX_LINE_CHARS: the rest of
    a longer one is skipped, and `cut` counts such lines."""

    def __init__(self, stream):
        self._stream, self.cut = stream, 0

    def __iter__(self):
        return self

    def __next__(self):
        line = self._stream.readline(MAX_LINE_CHARS)
        if not line:
            raise StopIteration
        if len(line) == MAX_LINE_CHARS and not line.endswith(_LINE_ENDS):
            self.cut += 1
            while (rest := self._stream.readline(MAX_LINE_CHARS)) and not rest.endswith(_LINE_ENDS):
                pass
            return "\n"  # no part of it: a cut field would read as another value
        return line


class _OutputNames:
    """Each job's output prefix: the image's file name without its extension. Jobs
    whose images share that name (the same image with several seed polygons, or
    equal names in different folders) keep it for the first of them; the later ones
    get NAME-2, NAME-3, ... in manifest order, skipping any such name that another
    image has.

    What that needs of the whole manifest is kept as a hash a row (equal hashes of
    different names, at odds of one in 2**64 a pair, would give a name a suffix it
    need not have, never a name twice); only the names made with a suffix are kept
    as text, while a pass makes them."""

    def __init__(self, stem_hashes, named):
        hashes, named = np.frombuffer(stem_hashes, np.int64), np.frombuffer(named, np.bool_)
        rows = np.flatnonzero(named)
        self._taken, first = np.unique(hashes[rows], return_index=True)
        self._first = np.zeros(len(named), np.bool_)
        self._first[rows[first]] = True

    def _is_taken(self, name):
        position = np.searchsorted(self._taken, hash(name))
        return position < len(self._taken) and self._taken[position] == hash(name)

    def namer(self):
        """name(index, stem) for the jobs of one pass, taken in manifest order."""
        made, last_count = set(), {}

        def name(index, stem):
            if not stem or self._first[index]:
                return stem
            count = last_count.get(stem, 1)  # the names below it are used
            while True:
                count += 1
                candidate = f"{stem}-{count}"
                if candidate not in made and not self._is_taken(candidate):
                    break
            made.add(candidate)
            last_count[stem] = count
            return candidate

        return name


def _fingerprint(status):
    return status.st_dev, status.st_ino, status.st_size, status.st_mtime_ns


class Manifest:
    """A manifest's jobs, made afresh at each pass over the file (see the top)."""

    def __init__(self, path, solver=_defaults.SOLVER, mode=_defaults.MODE):
        self.path, self.solver, self.mode = Path(path).absolute(), solver, mode
        self._names = self._fingerprint = None
        self.runnable = False  # whether any row can run, found by parsing rows up to one
        stem_hashes, named = array("q"), bytearray()
        for index, (line, fields, problem) in enumerate(self._rows()):
            stem = Path(_image_cell(fields, self._columns)).stem if problem is None else ""
            stem_hashes.append(hash(stem))
            named.append(bool(stem))
            self.runnable = self.runnable or _job(index, line, fields, problem, self._columns,
                                                  self.path.parent, solver, mode).error is None
        self.count = len(named)
        self._names = _OutputNames(stem_hashes, named)

    def jobs(self):
        """The jobs in manifest order, each with its output name; a row that cannot be
        parsed has its error. (What the library refuses, a worker finds, with the
        same words: the checks cost the client more than the rest of a job.)"""
        name = self._names.namer()
        for index, (line, fields, problem) in enumerate(self._rows()):
            job = _job(index, line, fields, problem, self._columns, self.path.parent,
                       self.solver, self.mode)
            job.name = name(index, Path(job.image).stem if job.image else "")
            yield job

    def _open(self):
        try:
            stream, status = open_regular_file(self.path, "the manifest")
        except UnreadableFile as error:
            raise ManifestError(str(error)) from None
        if self._fingerprint is None:
            self._fingerprint = _fingerprint(status)
        elif _fingerprint(status) != self._fingerprint:
            stream.close()
            raise ManifestError(f"the manifest {self.path} changed while the batch ran; "
                                "run it again")
        return io.TextIOWrapper(stream, encoding="utf-8-sig", newline="")

    def _rows(self):
        """(line, fields, problem) of each row that is not blank; problem says why
        the row was not read, fields are then none."""
        with self._open() as stream:
            lines = _BoundedLines(stream)
            reader = csv.reader(lines)
            try:
                self._columns = _check_header(next(reader, None), self.path)
            except csv.Error as error:
                raise ManifestError(f"cannot read the header of {self.path}: {error}") \
                    from None
            try:
                line = reader.line_num + 1
                while True:
                    cut = lines.cut
                    try:
                        fields, problem = next(reader), None
                    except StopIteration:
                        return
                    except csv.Error as error:
                        fields, problem = [], f"the row is not CSV that can be read: {error}"
                    if lines.cut != cut:
                        fields, problem = [], (f"the row has a line longer than "
                                               f"{MAX_LINE_CHARS} characters")
                    if problem or any(field.strip() for field in fields):
                        yield line, fields, problem
                    line = reader.line_num + 1
            except UnicodeDecodeError as error:
                raise ManifestError(f"cannot read the manifest {self.path}: {error}") from None
