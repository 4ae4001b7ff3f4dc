"""Hostile files and texts: refused before they cost more than their bound, in one line.

snake segment runs as a user runs it, in a process of its own (where OpenCV loads
with the pixel limit in effect), under a timeout: a FIFO that blocked its reader
would hang the test rather than fail it otherwise."""

import os
import struct
import subprocess
import sys
import zlib
from pathlib import Path

import numpy as np
import pytest

import snake
from snake._images import MAX_FILE_BYTES, MAX_IMAGE_PIXELS, ImageFileError
from snake._seed_text import MAX_SEED_TEXT

SEEDS = "1,1 7,1 7,7"
DEEP = "[" * 5000 + "]" * 5000
TOO_MANY_PIXELS = f"the image has more than {MAX_IMAGE_PIXELS} pixels"


def png_header_only(width, height):
    """A PNG file that declares width x height pixels and holds none of them."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data)))

    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b""))
            + chunk(b"IEND", b""))


def npy_with_header(header):
    """A version 1.0 .npy file of this header text (padded as NumPy pads it) and no data."""
    text = header.encode("latin1")
    text += b" " * (-(10 + len(text) + 1) % 64) + b"\n"
    return b"\x93NUMPY\x01\x00" + struct.pack("<H", len(text)) + text


def make_files(folder):
    """The hostile files by name, made in folder."""
    os.mkfifo(folder / "fifo.png")
    (folder / "folder.png").mkdir()
    with open(folder / "huge.png", "wb") as stream:  # sparse: no disk used
        stream.truncate(MAX_FILE_BYTES + 1)
    (folder / "declares-too-many.png").write_bytes(png_header_only(3000, 3000))
    (folder / "declares-too-many.npy").write_bytes(
        npy_with_header("{'descr': '|u1', 'fortran_order': False, 'shape': (100000, 100000), }"))
    (folder / "cut-header.npy").write_bytes(
        npy_with_header("{'descr': '|u1', 'fortran_order': False, 'shape': (3,"))
    (folder / "deep.json").write_text(DEEP)
    (folder / "long.txt").write_text("1," * (MAX_SEED_TEXT // 2 + 1))
    np.save(folder / "image.npy", np.full((9, 9), 100, np.uint8))


# (the command's arguments after "segment", exit status, words of its one line)
CASES = [
    (["fifo.png", "--seeds", SEEDS], 1,
     "cannot read image fifo.png: it is a FIFO, not a regular file"),
    (["/dev/zero", "--seeds", SEEDS], 1, "it is a character device, not a regular file"),
    (["folder.png", "--seeds", SEEDS], 1, "it is a folder, not a regular file"),
    (["huge.png", "--seeds", SEEDS], 1,
     f"it is {MAX_FILE_BYTES + 1} bytes, more than the limit of {MAX_FILE_BYTES}"),
    (["declares-too-many.png", "--seeds", SEEDS], 1, TOO_MANY_PIXELS),
    (["declares-too-many.npy", "--seeds", SEEDS], 1, TOO_MANY_PIXELS),
    (["cut-header.npy", "--seeds", SEEDS], 1, "cannot read the .npy file: its header is malformed"),
    (["image.npy", "--seeds", DEEP], 2, "the seeds are nested more than 64 deep"),
    (["image.npy", "--seeds-file", "deep.json"], 2, "deep.json: the seeds are nested more than 64"),
    (["image.npy", "--seeds-file", "fifo.png"], 1, "cannot read seeds file fifo.png: it is a FIFO"),
    (["image.npy", "--seeds-file", "/dev/zero"], 1, "it is a character device"),
    (["image.npy", "--seeds-file", "long.txt"], 1, f"more than the limit of {MAX_SEED_TEXT}"),
]


@pytest.fixture(scope="module")
def hostile(tmp_path_factory):
    folder = tmp_path_factory.mktemp("hostile")
    make_files(folder)
    return folder


@pytest.mark.parametrize("arguments, status, words", CASES,
                         ids=[" ".join(case[0])[:40] for case in CASES])
def test_segment_refuses_a_hostile_file_or_text_in_one_line(hostile, arguments, status, words):
    environment = dict(os.environ, PYTHONPATH=str(Path(snake.__file__).parent.parent),
                       SNAKE_LIBRARY=str(snake.library_path()))
    run = subprocess.run([sys.executable, "-m", "snake", "segment", *arguments,
                          "--contour", "contour.png"], cwd=hostile, env=environment,
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == status, run.stderr
    assert words in run.stderr and run.stderr.count("\n") == 1, run.stderr
    assert not (hostile / "contour.png").exists()


def test_brackets_within_json_strings_do_not_count_as_nesting():
    text = '{"seeds": [[1, 1], [9, 1], [9, 9]], "note": "' + "[{" * 100 + '"}'
    assert snake.parse_seeds(text) == [(1, 1), (9, 1), (9, 9)]


def test_read_image_refuses_after_decoding_where_the_host_loaded_opencv_first(tmp_path):
    """This process loaded OpenCV without the limit: the decoded size is checked."""
    import cv2

    path = tmp_path / "large.png"
    assert cv2.imwrite(str(path), np.zeros((2049, 2048), np.uint8))
    with pytest.raises(ImageFileError, match=TOO_MANY_PIXELS):
        snake.read_image(path)
