"""python3 -m snake batch: manifests of generated scenes on local Dask clusters."""

import csv
import errno
import io
import json
import logging
import os
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path

import cv2
import dask
import numpy as np
import psutil
import pytest
from distributed import Client, LocalCluster

import snake
from snake import _defaults
from snake import _batch_output
from snake._batch_output import JOURNAL_NAME, PARTIAL_PREFIX, journal_entries
from snake._manifest import MAX_LINE_CHARS, Manifest, ManifestError
from snake._progress import Progress
from snake.__main__ import main
from conftest import SCENES, _ellipse_scene
from test_safe_reading import DEEP, TOO_MANY_PIXELS, make_files

HEADER = "image,seeds,spacing,pressure"
pytestmark = pytest.mark.filterwarnings(  # distributed's use of tornado on Python 3.11
    "ignore:make_current is deprecated:DeprecationWarning")
# A scene slow enough (about 0.1 s a job) for a run to be caught part way.
SLOW_SCENE = _ellipse_scene("slow", 512, 512, (256, 240), (150, 110), 20, 1, 0.0)


def file_name(scene):
    """Both tiny squares read one image file, so that their output names collide."""
    if scene.name.startswith("tiny square"):
        return "flat.png"
    return scene.name.replace(" ", "-") + ".png"


def manifest_line(image, scene):
    seeds = " ".join(f"{x},{y}" for x, y in scene.seeds)
    return f'{image},"{seeds}",{scene.spacing},{scene.pressure}'


@pytest.fixture(scope="module")
def images(tmp_path_factory):
    """A folder holding the scenes' images as PNG files."""
    folder = tmp_path_factory.mktemp("images")
    for scene in SCENES + [SLOW_SCENE]:
        cv2.imwrite(str(folder / file_name(scene)), scene.image)
    return folder


@pytest.fixture(scope="module")
def cluster():
    """The address of a running cluster of two workers, shared by the tests that run
    on an existing cluster. Two threads a worker: jobs of one process run at once, and
    must still each get their own result."""
    with LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                      dashboard_address=None, silence_logs=logging.ERROR) as local:
        yield local.scheduler_address


def read_manifest(path):
    return list(Manifest(path).jobs())


def journal_names(out):
    """The names of the jobs that the journal has finished."""
    with open(out / JOURNAL_NAME, "rb") as journal:
        return {entry["name"] for _, entry in journal_entries(journal)}


def write_manifest(folder, lines, name="manifest.csv"):
    path = folder / name
    path.write_text("\n".join([HEADER] + lines) + "\n")
    return path


_serial = {}


def expected_row(image, name, scene, mode=_defaults.MODE):
    """The row and the pictures that serial calls of snake.segment give for a job."""
    key = (scene.name, scene.seeds, scene.spacing, scene.pressure, mode)
    if key not in _serial:
        _serial[key] = snake.segment_detailed(scene.image, scene.seeds, scene.spacing,
                                              scene.pressure, mode=mode)
    outcome = _serial[key]
    # A contour that is likely no outline is a row of its own status, with its files.
    status = "ok" if outcome.warning is None else (
        outcome.stop if outcome.stop in ("collapsed", "exceeded") else "warned")
    row = {"image": image, "name": name, "status": status,
           "contour_pixels": str(outcome.contour.sum()), "region_area": str(outcome.region.sum()),
           "points": str(len(outcome.points)), "stop": outcome.stop, "steps": str(outcome.steps),
           "diagnostic": outcome.diagnostic or ""}
    return row, outcome


def read_rows(out):
    with open(out / "results.csv", newline="") as stream:
        return list(csv.DictReader(stream))


def check_job(out, row, expected, image=None):
    """A results row and the job's files against the serial call's; with the image,
    the overlay too."""
    expected_fields, outcome = expected
    assert float(row.pop("seconds")) > 0
    assert row == expected_fields
    for suffix, mask in (("contour", outcome.contour), ("region", outcome.region)):
        picture = cv2.imread(str(out / f"{row['name']}-{suffix}.png"), cv2.IMREAD_UNCHANGED)
        np.testing.assert_array_equal(picture, mask.astype(np.uint8) * 255)
    overlay = out / f"{row['name']}-overlay.png"
    assert overlay.is_file() == (image is not None)
    if image is not None:
        expected_overlay = np.dstack([image] * 3)
        expected_overlay[outcome.contour] = (0, 0, 255)
        np.testing.assert_array_equal(cv2.imread(str(overlay)), expected_overlay)
    polygon = json.loads((out / f"{row['name']}-contour.geojson").read_text())
    assert polygon == outcome.geojson()


def scene_jobs():
    names = ["disk", "wide-ellipse", "tall-ellipse", "flat", "flat-2"]
    return [(file_name(scene), name, scene) for scene, name in zip(SCENES, names)]


def test_two_local_workers_give_what_serial_calls_give(images, tmp_path, capfd):
    manifest = write_manifest(images, [manifest_line(image, scene)
                                       for image, _, scene in scene_jobs()], "scenes.csv")
    out = tmp_path / "out"
    # In the classic mode the tiny squares collapse and grow past the limit: the batch
    # is not a success.
    assert main(["batch", str(manifest), "--out", str(out), "--workers", "2",
                 "--overlays", "--mode", "classic"]) == 1
    captured = capfd.readouterr()
    # The library's own lines were captured on the workers, not passed through.
    assert "a1" not in captured.out.split("\n")
    assert "5 jobs: 3 ok (0 done before), 2 warned, 0 failed" in captured.out
    rows = read_rows(out)
    assert len(rows) == len(SCENES)
    assert {row["status"] for row in rows} == {"ok", "collapsed", "exceeded"}
    for line, (row, (image, name, scene)) in enumerate(zip(rows, scene_jobs()), start=2):
        expected = expected_row(image, name, scene, mode="classic")
        check_job(out, row, expected, scene.image)
        if expected[1].warning:  # said as it happened, with what to try
            assert f"(manifest line {line}): {expected[1].warning}\n" in captured.err
    assert sorted(p.name for p in out.iterdir()) == sorted(
        [JOURNAL_NAME, "results.csv"] + [f"{n}-{s}" for _, n, _ in scene_jobs()
                                          for s in ("contour.png", "region.png",
                                                    "contour.geojson", "overlay.png")])


def test_dask_says_what_it_does_on_standard_error_only_when_verbose(images, tmp_path):
    """In a process of its own, as a user runs it: Dask's handlers write to the
    standard error of the process that imported it."""
    scene = SCENES[0]
    manifest = write_manifest(images, [manifest_line(file_name(scene), scene)], "one.csv")
    environment = dict(os.environ, PYTHONPATH=str(Path(snake.__file__).parent.parent),
                       SNAKE_LIBRARY=str(snake.library_path()))
    errors = {}
    for verbose in ([], ["--verbose"]):
        run = subprocess.run([sys.executable, "-m", "snake", "batch", str(manifest), "--out",
                              str(tmp_path / "out"), "--workers", "1", *verbose],
                             env=environment, capture_output=True, text=True)
        assert run.returncode == 0, run.stderr
        errors[bool(verbose)] = run.stderr
    assert " - INFO - " not in errors[False], errors[False]
    assert "distributed.scheduler - INFO - " in errors[True]


BAD_ROWS = [
    # (manifest line, words of the status)
    ('missing.png,"5,5 30,5 30,30",,', "cannot read"),
    ('not-an-image.png,"5,5 30,5 30,30",,', "cannot decode the image"),
    ('empty.png,"5,5 30,5 30,30",,', "the image file is empty"),
    ('disk.png,"5,5 30;5 30,30",,', 'seed value "30;5" is not a whole number'),
    ('disk.png,"5,5 5,5 30,30",,', "first two seeds must differ"),
    ('disk.png,"5,5 30,30",,', "give at least 3 seeds around the object, not 2"),
    ('disk.png,"0,0 300000,0 300000,300000",1,',
     "more than the banded solver's limit of 200000; use a spacing of at least 6"),
    ('disk.png,"5,5 6,5 5,6",9,', "too short to keep a contour point at spacing 9"),
    ('disk.png,"5,5 30,5 30,30",0,', "spacing must be at least 1"),
    ('disk.png,"5,5 30,5 30,30",two,', 'spacing "two" is not a whole number'),
    ('disk.png,"5,5 30,5 30,30",,nan', "pressure must be finite"),
    ('disk.png,"5,5 30,5 30,30",1,0,7', "the row has 5 fields, the header 4"),
    (',"5,5 30,5 30,30",,', "the image path is empty"),
    # Hostile files and fields (see test_safe_reading.py), each failing its row alone.
    ('fifo.png,"5,5 30,5 30,30",,', "fifo.png: it is a FIFO, not a regular file (on "),
    ('/dev/zero,"5,5 30,5 30,30",,', "it is a character device, not a regular file"),
    ('folder.png,"5,5 30,5 30,30",,', "it is a folder, not a regular file"),
    ('declares-too-many.png,"5,5 30,5 30,30",,', TOO_MANY_PIXELS),
    ('cut-header.npy,"5,5 30,5 30,30",,', "its header is malformed"),
    (f'disk.png,"{DEEP}",,', "the seeds are nested more than 64 deep"),
    ('disk.png,"' + "5," * 70000 + '5",,', "field larger than field limit (131072)"),
]


def test_bad_rows_fail_alone_with_their_reason(images, cluster, tmp_path, capsys):
    folder = tmp_path / "manifest"
    folder.mkdir()
    for scene in SCENES[:2]:
        (folder / file_name(scene)).write_bytes((images / file_name(scene)).read_bytes())
    (folder / "not-an-image.png").write_text("plain text, not a picture")
    make_files(folder)
    (folder / "empty.png").touch()
    first, last = SCENES[0], SCENES[1]
    manifest = write_manifest(folder, [manifest_line(file_name(first), first)]
                              + [line for line, _ in BAD_ROWS]
                              + [manifest_line(file_name(last), last)])
    out = tmp_path / "out"
    out.mkdir()
    (out / "missing-contour.png").write_bytes(b"from an earlier run")
    (out / "missing-contour.geojson").write_bytes(b"from an earlier run")
    assert main(["batch", str(manifest), "--out", str(out), "--scheduler", cluster]) == 1
    rows = read_rows(out)
    assert len(rows) == len(BAD_ROWS) + 2
    check_job(out, rows[0], expected_row(file_name(first), "disk", first))
    check_job(out, rows[-1], expected_row(file_name(last), "wide-ellipse", last))
    for row, (line, words) in zip(rows[1:-1], BAD_ROWS):
        assert words in row["status"], line
        assert [row[column] for column in ("contour_pixels", "region_area", "points", "stop",
                                           "steps", "diagnostic")] == [""] * 6
        if row["name"]:
            assert not any(out.glob(f"{row['name']}-*.png"))
    assert "not-an-image.png (manifest line 4): cannot decode the image" in capsys.readouterr().err


def start_batch(manifest, out, workers=1):
    """The batch command in a child process, its messages in out.log."""
    environment = dict(os.environ, PYTHONPATH=str(Path(snake.__file__).parent.parent),
                       SNAKE_LIBRARY=str(snake.library_path()))
    out.mkdir(exist_ok=True)
    with open(out.parent / f"{out.name}.log", "wb") as log:
        return subprocess.Popen([sys.executable, "-m", "snake", "batch", str(manifest),
                                 "--out", str(out), "--workers", str(workers)],
                                env=environment, stdout=log, stderr=log)


def wait_for_jobs(child, out, count):
    """Waits until the journal has count jobs; returns the child's worker processes
    (and Python's helpers) as they are then."""
    deadline = time.monotonic() + 120
    while (out / JOURNAL_NAME).exists() is False or len(journal_names(out)) < count:
        assert time.monotonic() < deadline, "no jobs done in time"
        assert child.poll() is None, "the batch ended before it could be stopped"
        time.sleep(0.005)
    return psutil.Process(child.pid).children(recursive=True)


def assert_ended_soon(processes):
    """Each process ends within a few seconds (a zombie not yet reaped has ended)."""
    def alive(process):
        try:
            return process.status() != psutil.STATUS_ZOMBIE
        except psutil.NoSuchProcess:
            return False

    deadline = time.monotonic() + 10
    while any(map(alive, processes)):
        assert time.monotonic() < deadline, [p.pid for p in processes if alive(p)]
        time.sleep(0.05)


def _run_killed_part_way(manifest, out, jobs):
    """Runs a batch in a child process and kills it with SIGKILL once a few jobs are
    done, checking that its workers end with it; returns the names of the jobs that
    the journal had finished by then."""
    child = start_batch(manifest, out)
    try:
        workers = wait_for_jobs(child, out, 3)
    finally:
        child.kill()
        child.wait()
    assert workers
    assert_ended_soon(workers)
    done = journal_names(out)
    assert 2 <= len(done) < jobs
    return done


def output_files(out):
    """Every file of a batch's folder but the journal, results.csv without its
    seconds: what an uninterrupted run and a resumed one must have alike."""
    files = {path.name: path.read_bytes() for path in out.iterdir()
             if path.name not in (JOURNAL_NAME, "results.csv") and path.is_file()}
    rows = [{key: value for key, value in row.items() if key != "seconds"}
            for row in read_rows(out)]
    return files, rows


@pytest.mark.parametrize("scenes", [
    # The tiny squares end with either diagnostic line, which each job must keep.
    [SLOW_SCENE, SCENES[3], SCENES[4]] * 4,
    # Many jobs of a few milliseconds, several to a task, tasks finishing all the time.
    SCENES * 60,
], ids=["slow jobs", "fast jobs"])
def test_resume_after_a_kill_finishes_the_rest(images, cluster, tmp_path, capsys, scenes):
    manifest = write_manifest(images, [manifest_line(file_name(scene), scene)
                                       for scene in scenes], "resume.csv")
    names = [job.name for job in read_manifest(manifest)]
    out = tmp_path / "out"
    uninterrupted = tmp_path / "uninterrupted"
    # The tiny squares collapse or grow too large, which makes the exit status 1.
    assert main(["batch", str(manifest), "--out", str(uninterrupted), "--scheduler", cluster]) == 1
    done = _run_killed_part_way(manifest, out, len(scenes))
    assert not (out / "results.csv").exists()
    written = {name: (out / f"{name}-contour.png").stat().st_mtime_ns for name in done}
    # What a kill in the middle of a write leaves: a temporary file, a cut journal line.
    (out / f"{PARTIAL_PREFIX}0123-{names[-1]}-contour.png").write_bytes(b"\x89PNG cut short")
    with open(out / JOURNAL_NAME, "ab") as journal:
        journal.write(b'{"name":"%s","parame' % names[-1].encode())

    assert main(["batch", str(manifest), "--out", str(out), "--resume",
                 "--scheduler", cluster]) == 1  # the tiny squares' rows, kept or made now
    assert f"resuming: {len(done)} of {len(scenes)} jobs" in capsys.readouterr().err
    rows = read_rows(out)
    for row, scene, name in zip(rows, scenes, names):
        check_job(out, row, expected_row(file_name(scene), name, scene))
    assert [name for name in written
            if (out / f"{name}-contour.png").stat().st_mtime_ns != written[name]] == []
    assert not any(path.name.startswith(PARTIAL_PREFIX) for path in out.iterdir())
    assert output_files(out) == output_files(uninterrupted)


def test_resume_redoes_a_job_whose_image_changed_or_that_another_build_made(images, cluster,
                                                                           tmp_path, capsys):
    folder = tmp_path / "images"
    folder.mkdir()
    for scene in SCENES[:3]:
        (folder / file_name(scene)).write_bytes((images / file_name(scene)).read_bytes())
    manifest = write_manifest(folder, [manifest_line(file_name(scene), scene)
                                       for scene in SCENES[:3]])
    out = tmp_path / "out"
    assert main(["batch", str(manifest), "--out", str(out), "--scheduler", cluster]) == 0
    written = {path.name: path.stat().st_mtime_ns for path in out.glob("*.png")}
    # The disk's image now shows the wide ellipse; the tall ellipse came from an
    # earlier build of the library.
    changed = SCENES[0]
    cv2.imwrite(str(folder / file_name(changed)), SCENES[1].image)
    entries = [json.loads(line) for line in (out / JOURNAL_NAME).read_text().splitlines()]
    for entry in entries:
        if entry["name"] == "tall-ellipse":
            entry["library"] = entry["library"].replace("sha256 ", "sha256 0")
    (out / JOURNAL_NAME).write_text("".join(json.dumps(entry) + "\n" for entry in entries))
    capsys.readouterr()

    # The disk's seeds collapse on the image that replaced it: a warned job, exit 1.
    assert main(["batch", str(manifest), "--out", str(out), "--resume", "--scheduler", cluster]) == 1
    assert "resuming: 1 of 3 jobs are already done" in capsys.readouterr().err
    redone = {name for name, mtime in written.items()
              if (out / name).stat().st_mtime_ns != mtime}
    assert redone == {f"{name}-{kind}.png" for name in ("disk", "tall-ellipse")
                      for kind in ("contour", "region")}
    rows = read_rows(out)
    moved = snake.segment_detailed(SCENES[1].image, changed.seeds, changed.spacing,
                                   changed.pressure)
    assert rows[0]["contour_pixels"] == str(moved.contour.sum())
    check_job(out, rows[2], expected_row(file_name(SCENES[2]), "tall-ellipse", SCENES[2]))


@pytest.mark.parametrize("signal_number, status, word", [
    (signal.SIGINT, 130, "interrupted"), (signal.SIGTERM, 143, "terminated")])
def test_sigint_and_sigterm_stop_the_workers_and_exit_130_and_143(images, tmp_path,
                                                                 signal_number, status, word):
    manifest = write_manifest(images, [manifest_line(file_name(SLOW_SCENE), SLOW_SCENE)] * 40,
                              "signals.csv")
    out = tmp_path / "out"
    child = start_batch(manifest, out, workers=2)
    try:
        workers = wait_for_jobs(child, out, 1)
        child.send_signal(signal_number)
        assert child.wait(timeout=60) == status
    finally:
        child.kill()
        child.wait()
    assert_ended_soon(workers)
    assert f"snake batch: {word}; run again with --resume to finish" in \
        (tmp_path / "out.log").read_text()


def test_a_worker_killed_in_the_middle_of_a_job_has_its_jobs_run_again(images, tmp_path):
    scenes = [SLOW_SCENE, SCENES[0]] * 4
    manifest = write_manifest(images, [manifest_line(file_name(scene), scene)
                                       for scene in scenes], "worker.csv")
    out = tmp_path / "out"
    child = start_batch(manifest, out, workers=2)
    try:
        helpers = wait_for_jobs(child, out, 2)
        worker = next(process for process in helpers
                      if "resource_tracker" not in " ".join(process.cmdline()))
        worker.kill()
        assert child.wait(timeout=120) == 0, (tmp_path / "out.log").read_text()
    finally:
        child.kill()
        child.wait()
    names = [job.name for job in read_manifest(manifest)]
    for row, scene, name in zip(read_rows(out), scenes, names):
        check_job(out, row, expected_row(file_name(scene), name, scene))


class _DyingWorker:
    """A worker plugin under which the worker process dies in the middle of a job:
    of the job with the seeds `always` each time, of the one with `once` the first
    time only (a marker file remembers it)."""

    def __init__(self, always, once, marker):
        self.always, self.once, self.marker = always, once, str(marker)

    def setup(self, worker):
        from snake import _batch_job

        run_job = _batch_job.run_job

        def dying(settings, path, name, seeds, *rest):
            if seeds == self.always or (seeds == self.once and not os.path.exists(self.marker)):
                Path(self.marker).touch()
                os.kill(os.getpid(), signal.SIGKILL)
            return run_job(settings, path, name, seeds, *rest)

        _batch_job.run_job = dying


@pytest.mark.filterwarnings("ignore:Port 8787 is already in use")  # the shared cluster has it
def test_a_job_that_kills_its_worker_each_time_fails_alone(images, tmp_path, capsys):
    """Dask gives a task up at the first worker death on this cluster, so that the
    jobs' own runs, one at a time, are what tell the job that kills apart."""
    scenes = SCENES[:5]
    manifest = write_manifest(images, [manifest_line(file_name(scene), scene)
                                       for scene in scenes], "dying.csv")
    jobs = read_manifest(manifest)
    out = tmp_path / "out"
    with dask.config.set({"distributed.scheduler.allowed-failures": 0}), \
            LocalCluster(n_workers=1, threads_per_worker=2, processes=True,
                         dashboard_address=None, silence_logs=logging.CRITICAL) as local, \
            Client(local) as client:
        client.register_worker_plugin(_DyingWorker(jobs[1].seeds, jobs[0].seeds,
                                                   tmp_path / "died-once"))
        status = main(["batch", str(manifest), "--out", str(out),
                       "--scheduler", local.scheduler_address])
    assert status == 1
    rows = read_rows(out)
    assert rows[1]["status"] == ("the worker process died every time it ran this job (1 time; "
                                 "killed, out of memory or crashed)")
    assert not any(out.glob("wide-ellipse-*"))
    for index in (0, 2, 3, 4):
        check_job(out, rows[index], expected_row(file_name(scenes[index]), jobs[index].name,
                                                 scenes[index]))


class _FullDisk:
    """A worker plugin under which the files of the jobs named `name` meet a full
    disk, as the worker writes them."""

    def __init__(self, name):
        self.name = name

    def setup(self, worker):
        from snake import _batch_output

        write_together = _batch_output.write_together

        def on_a_full_disk(files):
            if any(path.name.startswith(self.name) for path in files):
                raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
            write_together(files)

        _batch_output.write_together = on_a_full_disk


@pytest.mark.filterwarnings("ignore:Port 8787 is already in use")  # the shared cluster has it
def test_a_job_whose_files_cannot_be_written_fails_alone(images, cluster, tmp_path,
                                                         monkeypatch):
    """The disk's region picture has a folder in its way; the wide ellipse's files
    meet a full disk on the worker, and the tall ellipse's journal line half-way on
    the client."""
    scenes = SCENES[:5]
    manifest = write_manifest(images, [manifest_line(file_name(scene), scene)
                                       for scene in scenes], "unwritable.csv")
    out = tmp_path / "out"
    (out / "disk-region.png").mkdir(parents=True)
    write_all = _batch_output._write_all

    def journal_on_a_full_disk(fd, data):
        if b'"tall-ellipse"' in data:
            write_all(fd, data[:len(data) // 2])
            raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
        write_all(fd, data)

    monkeypatch.setattr(_batch_output, "_write_all", journal_on_a_full_disk)
    with LocalCluster(n_workers=1, threads_per_worker=2, processes=True,
                      dashboard_address=None, silence_logs=logging.CRITICAL) as local, \
            Client(local) as client:
        client.register_worker_plugin(_FullDisk("wide-ellipse"))
        assert main(["batch", str(manifest), "--out", str(out),
                     "--scheduler", local.scheduler_address]) == 1
    rows = read_rows(out)
    on_worker = f" (on {socket.gethostname()})"
    assert [row["status"] for row in rows[:3]] == [
        f"cannot write its files in {out}: Is a directory{on_worker}",
        f"cannot write its files in {out}: No space left on device{on_worker}",
        f"cannot write its files in {out}: No space left on device"]
    assert sorted(path.name for path in out.glob("[!.]*-*")) == sorted(
        ["disk-region.png"] + [f"{name}-{kind}" for name in ("flat", "flat-2")
                               for kind in ("contour.png", "region.png", "contour.geojson")])
    assert journal_names(out) == {"flat", "flat-2"}  # and no cut line

    monkeypatch.undo()
    (out / "disk-region.png").rmdir()
    # The tiny squares collapse or grow too large, which makes the exit status 1.
    assert main(["batch", str(manifest), "--out", str(out), "--resume", "--scheduler", cluster]) == 1
    names = ["disk", "wide-ellipse", "tall-ellipse", "flat", "flat-2"]
    for row, scene, name in zip(read_rows(out), scenes, names):
        check_job(out, row, expected_row(file_name(scene), name, scene))


@pytest.mark.parametrize("manifest, arguments, message", [
    (None, [], "cannot read the manifest"),
    ("", [], "is empty: it needs a header line"),
    ("image,spacing\na.png,3\n", [], "lacks the column seeds"),
    ("image,seeds,spaceing\n", [], "has the unknown column spaceing"),
    ("image,seeds,image\n", [], "repeats the column image"),
    (HEADER + "\n", ["--workers", "0"], "must be at least 1"),
    (HEADER + "\n", ["--workers", "2", "--scheduler", "tcp://127.0.0.1:1"], "not allowed with"),
])
def test_usage_errors_exit_with_2(tmp_path, capsys, manifest, arguments, message):
    path = tmp_path / "manifest.csv"
    if manifest is not None:
        path.write_text(manifest)
    try:
        status = main(["batch", str(path), "--out", str(tmp_path / "out")] + arguments)
    except SystemExit as exit:  # argparse's own errors
        status = exit.code
    assert status == 2
    assert message in capsys.readouterr().err


def test_manifest_defaults_and_output_names(tmp_path):
    path = write_manifest(tmp_path, [
        'a.png,"1,1 9,1 9,9",,', 'sub/a.png,"1,1 9,1 9,9",3,-0.5', 'a-2.png,"1,1 9,1 9,9",,',
        'a.tif,"1,1 9,1 9,9",,', ',"1,1 9,1 9,9",,'])
    jobs = read_manifest(path)
    assert [job.name for job in jobs] == ["a", "a-3", "a-2", "a-4", ""]
    assert [(job.spacing, job.pressure) for job in jobs[:2]] == [(2, -0.3), (3, -0.5)]
    assert jobs[1].path == tmp_path / "sub" / "a.png"
    assert jobs[1].seeds == [(1, 1), (9, 1), (9, 9)]
    no_options = tmp_path / "short.csv"
    no_options.write_text('seeds,image\n"1,1 9,1 9,9",b.png\n')
    (job,) = read_manifest(no_options)
    assert (job.image, job.spacing, job.pressure, job.error) == ("b.png", 2, -0.3, None)


def names_held_whole(stems):
    """The output names as the batch gave them when it held every job: the reference
    for the names that the streamed manifest gives from a hash a row."""
    taken, used, names = set(stems), set(), []
    for stem in stems:
        name, count = stem, 1
        while stem and (name in used or (name != stem and name in taken)):
            count += 1
            name = f"{stem}-{count}"
        used.add(name)
        names.append(name if stem else "")
    return names


def test_streamed_output_names_are_those_of_the_manifest_held_whole(tmp_path):
    rng = np.random.default_rng(5)
    # Few stems, so that they repeat, and stems that look like suffixed names.
    alphabet = ["a", "b", "a-2", "a-3", "b-2", "a-2-2", "c", ""]
    stems = [str(stem) for stem in rng.choice(alphabet, 400)]
    path = write_manifest(tmp_path, [f'{f"dir{k % 3}/{stem}.png" if stem else ""},"1,1 9,1 9,9",,'
                                     for k, stem in enumerate(stems)])
    assert [job.name for job in read_manifest(path)] == names_held_whole(stems)


def test_a_line_too_long_to_hold_fails_its_row_alone_and_a_changed_manifest_is_refused(
        tmp_path):
    path = write_manifest(tmp_path, ["a.png," + "5" * (MAX_LINE_CHARS + 10) + ",,",
                                     'b.png,"1,1 9,1 9,9",,'])
    manifest = Manifest(path)
    first, second = manifest.jobs()
    assert (first.line, first.image, first.error) == (
        2, "", f"the row has a line longer than {MAX_LINE_CHARS} characters")
    assert (second.line, second.image, second.error) == (3, "b.png", None)
    path.write_text(path.read_text() + 'c.png,"1,1 9,1 9,9",,\n')
    with pytest.raises(ManifestError, match="changed while the batch ran"):
        list(manifest.jobs())


class FakeClock:
    def __init__(self):
        self.now = 0.0

    def __call__(self):
        return self.now


def test_progress_without_a_terminal_writes_whole_lines_now_and_then():
    stream, clock = io.StringIO(), FakeClock()
    progress = Progress(total=8, done=2, stream=stream, clock=clock, interval=10)
    progress.start()
    for now, failed in ((4, False), (9, True), (11, False)):
        clock.now = now
        progress.advance(failed)
    progress.message("b.png (manifest line 3): cannot read b.png")
    clock.now = 15
    progress.advance(False)
    progress.finish()
    assert stream.getvalue().split("\n") == [
        "[###############---------] 5/8 done, 1 failed, 0.27 jobs/s",
        "b.png (manifest line 3): cannot read b.png",
        "[##################------] 6/8 done, 1 failed, 0.27 jobs/s",
        ""]


class Terminal(io.StringIO):
    def isatty(self):
        return True


def test_progress_on_a_terminal_redraws_its_line_below_the_messages():
    stream, clock = Terminal(), FakeClock()
    progress = Progress(total=2, stream=stream, clock=clock)
    progress.start()
    clock.now = 1
    progress.advance(True)
    progress.message("a.png (manifest line 2): cannot read a.png")
    clock.now = 2
    progress.advance(False)
    progress.finish()
    assert stream.getvalue() == (
        "\r\033[K[############------------] 1/2 done, 1 failed, 1.00 jobs/s"
        "\r\033[Ka.png (manifest line 2): cannot read a.png\n"
        "\r\033[K[############------------] 1/2 done, 1 failed, 1.00 jobs/s"
        "\r\033[K[########################] 2/2 done, 1 failed, 1.00 jobs/s\n")
