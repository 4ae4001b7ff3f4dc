"""Which jobs of a batch an earlier run finished, for --resume.

A job counts as finished when the earlier run's journal has an entry of its name
with the same parameters, its image file is as it was then, a build of the library
that the workers load now made it, and its pictures (and its overlay, when asked
for) are still there. Such jobs are found in one pass over the manifest, their
entries written to the new journal and their rows to results.csv as the pass reads
them.
"""

from . import _batch_output as output
from . import _report


def finished_entry(job, journal, folder, library_builds, overlays):
    """The journal entry of an earlier run that finished this very job, if its image
    file is as it was then, a build of the library that the workers load now made it
    and its pictures (and its overlay, when asked for) are still there."""
    entry = journal.entry(job.name) if job.error is None else None
    if entry is None or entry.get("parameters") != job.parameters() \
            or entry.get("library") not in library_builds:
        return None
    try:
        if entry.get("image_file") != output.image_file_state(job.path):
            return None
    except OSError:
        return None
    paths = output.picture_paths(folder, job.name)
    if overlays:
        paths += (output.overlay_path(folder, job.name),)
    if not all(path.is_file() for path in paths) or not isinstance(entry.get("row"), dict):
        return None
    return entry


class FinishedBefore:
    """The jobs that an earlier run finished, found in a pass over the manifest:
    their entries go to the new journal as the pass reads them, their rows to
    results.csv; `skipped` holds a byte a job, 1 for these."""

    def __init__(self, manifest, rows):
        self.skipped, self.warned = bytearray(manifest.count), 0
        self._manifest, self._rows = manifest, rows

    def entries(self, journal, folder, library_builds, overlays):
        for job in self._manifest.jobs():
            entry = finished_entry(job, journal, folder, library_builds, overlays)
            if entry is not None:
                self.skipped[job.index] = 1
                self.warned += entry["row"].get("status") in (*_report.WARNED_STOPS,
                                                              _report.WARNED_STATUS)
                self._rows.add(job.index, {column: entry["row"].get(column, "")
                                           for column in output.RESULT_COLUMNS})
                yield entry

    @property
    def count(self):
        return sum(self.skipped)


def start_journal(folder, manifest, rows, resume, library_builds, overlays):
    """(the run's Journal, its FinishedBefore): with resume, the journal starts with
    the entries of the jobs that the earlier run's journal finished; else empty."""
    done = FinishedBefore(manifest, rows)
    if not resume:
        return output.Journal(folder, ()), done
    with output.JournalIndex(folder) as earlier:
        return output.Journal(folder, done.entries(earlier, folder, library_builds,
                                                   overlays)), done
