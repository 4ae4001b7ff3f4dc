"""Reading a batch manifest: a CSV file with a header and one job a row.

Columns (by header name, in any order):
    image     path of the image, relative to the manifest's folder (or absolute)
    seeds     the seed polygon, as any front end takes it (see _seed_text.py)
    spacing   optional, a whole number of pixels; empty or absent: the default
    pressure  optional, a real number; empty or absent: the default

A manifest that cannot be read, or whose header lacks a required column or names an
unknown one, is a usage error (ManifestError). A row that cannot be parsed becomes a
job that fails alone, with the reason in its error.
"""

import csv
from dataclasses import dataclass
from pathlib import Path
from typing import List, Optional, Tuple

from . import _arguments, _defaults
from ._seed_text import parse_seeds

REQUIRED_COLUMNS = ("image", "seeds")
OPTIONAL_COLUMNS = {"spacing": _defaults.SPACING, "pressure": _defaults.PRESSURE}


class ManifestError(ValueError):
    """The manifest as a whole cannot be used."""


@dataclass
class Job:
    line: int  # line of the manifest the row starts on, for messages
    image: str  # the path as the manifest writes it
    path: Optional[Path] = None  # where the image is
    seeds: Optional[List[Tuple[int, int]]] = None
    spacing: int = OPTIONAL_COLUMNS["spacing"]
    pressure: float = OPTIONAL_COLUMNS["pressure"]
    solver: str = _defaults.SOLVER
    error: Optional[str] = None  # why the row cannot run, if it cannot
    name: str = ""  # prefix of the job's output files, see assign_names

    def parameters(self):
        """What the job computes from, as plain JSON values: a finished job whose
        parameters differ from these is not this job's result."""
        return {"image": self.image, "seeds": [list(pair) for pair in self.seeds or []],
                "spacing": self.spacing, "pressure": self.pressure, "solver": self.solver}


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


def _job(line, fields, names, folder, solver):
    if len(fields) != len(names):
        position = names.index("image")
        image = fields[position].strip() if position < len(fields) else ""
        return Job(line, image, error=f"the row has {len(fields)} fields, the header {len(names)}")
    cells = {name: value.strip() for name, value in zip(names, fields)}
    job = Job(line, cells["image"], solver=solver)
    try:
        if not job.image:
            raise ValueError("the image path is empty")
        job.path = folder / job.image
        job.seeds = parse_seeds(cells["seeds"])
        for column, default in OPTIONAL_COLUMNS.items():
            if cells.get(column):
                setattr(job, column, _parse_number(cells[column], type(default), column))
        # The checks that need no image, so that a bad row fails here, not on a worker.
        _arguments.checked(job.seeds, job.spacing, job.pressure, job.solver)
    except (ValueError, TypeError) as error:
        job.error = str(error)
    return job


def read_manifest(manifest, solver=_defaults.SOLVER):
    """The jobs of a manifest, in its order, each with its output name; rows that
    the solver would refuse fail here."""
    manifest = Path(manifest)
    try:
        with open(manifest, newline="", encoding="utf-8-sig") as stream:
            reader = csv.reader(stream)
            names = _check_header(next(reader, None), manifest)
            jobs = []
            line = reader.line_num + 1
            for fields in reader:
                if any(field.strip() for field in fields):
                    jobs.append(_job(line, fields, names, manifest.parent, solver))
                line = reader.line_num + 1
    except (OSError, UnicodeDecodeError, csv.Error) as error:
        raise ManifestError(f"cannot read the manifest {manifest}: {error}") from None
    assign_names(jobs)
    return jobs


def assign_names(jobs):
    """Gives each job with an image path the prefix of its outputs: the image's file
    name without its extension. Jobs whose images share that name (the same image
    with several seed polygons, or equal names in different folders) keep it for the
    first of them; the later ones get NAME-2, NAME-3, ... in manifest order, skipping
    any such name that another image has."""
    stems = [Path(job.image).stem if job.image else "" for job in jobs]
    taken = set(stems)
    used = set()
    for job, stem in zip(jobs, stems):
        if not stem:
            continue
        name, count = stem, 1
        while name in used or (name != stem and name in taken):
            count += 1
            name = f"{stem}-{count}"
        used.add(name)
        job.name = name
