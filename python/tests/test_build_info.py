"""snake.build_info() against independent sources: the public header, the files the
loader mapped, snake-cli --version; and concurrent calls on the LAPACK it reports."""

import os
import subprocess
import threading
from pathlib import Path

import numpy as np
import pytest

import snake
from snake._build_info import parse_build_info
from conftest import HEADER_VERSION, SCENES


def mapped_files():
    """The files this process has mapped, from the kernel's own list."""
    with open("/proc/self/maps") as maps:
        return {line[line.index("/"):].strip() for line in maps if "/" in line}


def mapped(prefix):
    return sorted(f for f in mapped_files() if os.path.basename(f).startswith(prefix))


def test_version_is_the_headers_and_names_the_loaded_file():
    info = snake.build_info()
    parts = HEADER_VERSION
    assert info.version == f"{parts['MAJOR']}.{parts['MINOR']}.{parts['PATCH']}"
    assert info.library == os.path.realpath(snake.library_path())
    assert info.library in mapped_files()


def test_opencv_version_is_the_loaded_core_library():
    cores = mapped("libopencv_core.so.")
    assert len(cores) == 1
    assert cores[0].endswith(f"libopencv_core.so.{snake.build_info().opencv_version}")


def test_lapack_is_the_one_the_loader_mapped():
    """Debian keeps each OpenBLAS build in a folder named after it."""
    info = snake.build_info()
    openblas = mapped("libopenblas")
    if not openblas:
        lapacks = mapped("liblapack")
        assert lapacks, "OpenCV's LAPACK is not mapped"
        assert info.lapack_kind in ("reference", "other")
        assert any(path in info.lapack for path in lapacks), info.lapack
        assert info.lapack_kind == "reference" or "/lapack/" not in info.lapack
    elif "/openblas-serial/" in openblas[0]:
        assert info.lapack_kind == "openblas-serial"
        assert info.lapack.startswith("OpenBLAS serial (OpenBLAS ")
        assert info.lapack_threads == 1
    else:
        assert info.lapack_kind == "openblas-threaded", info.lapack
        if os.environ.get("OPENBLAS_NUM_THREADS") and "/openblas-pthread/" in openblas[0]:
            assert info.lapack_threads == int(os.environ["OPENBLAS_NUM_THREADS"])
        assert f", {info.lapack_threads} threads (" in info.lapack


@pytest.mark.parametrize("lapack, kind, threads", [
    ("reference LAPACK /usr/lib/x86_64-linux-gnu/lapack/liblapack.so.3.11.0", "reference", 1),
    ("LAPACK /opt/mkl/libmkl_rt.so", "other", 1),
    ("LAPACK (provider unknown)", "other", 1),
    ("OpenBLAS serial (OpenBLAS 0.3.21 DYNAMIC_ARCH NO_AFFINITY Haswell)", "openblas-serial", 1),
    ("OpenBLAS threaded, 12 threads (OpenBLAS 0.3.21 Haswell MAX_THREADS=64)",
     "openblas-threaded", 12),
    ("OpenBLAS OpenMP, 4 threads (OpenBLAS 0.3.21 Haswell)", "openblas-threaded", 4),
])
def test_lapack_kind_is_read_from_the_librarys_words(lapack, kind, threads):
    """Each kind of line the library's LAPACK detection writes, including the threaded
    builds that this machine may not have."""
    info = parse_build_info(f"libsnake 1.2.3 (/lib/libsnake.so.1.2.3)\nOpenCV 4.6.0\n"
                            f"LAPACK: {lapack}")
    assert (info.version, info.library, info.opencv_version) == \
        ("1.2.3", "/lib/libsnake.so.1.2.3", "4.6.0")
    assert (info.lapack, info.lapack_kind, info.lapack_threads) == (lapack, kind, threads)


def test_str_is_what_snake_cli_version_writes():
    cli = Path(snake.build_info().library).parents[1] / "apps" / "snake-cli"
    if not cli.is_file():
        pytest.skip(f"no snake-cli beside the library ({cli})")
    written = subprocess.run([str(cli), "--version"], capture_output=True, text=True,
                             check=True).stdout
    assert written == f"{snake.build_info()}\n"


def test_concurrent_calls_give_the_serial_contours_on_the_reported_lapack():
    """Eight threads at once, each on another scene, as many rounds as the serial
    pass: the library must keep them apart whatever LAPACK build_info names."""
    scenes = SCENES[:3] * 3
    expected = [snake.segment(s.image, s.seeds, s.spacing, s.pressure) for s in scenes]
    mismatches, failures = [], []
    start = threading.Barrier(8)

    def run(first):
        try:
            start.wait()
            for k in range(first, first + len(scenes)):
                s = scenes[k % len(scenes)]
                got = snake.segment(s.image, s.seeds, s.spacing, s.pressure)
                if not np.array_equal(got, expected[k % len(scenes)]):
                    mismatches.append((first, k))
        except Exception as error:  # reported below, a thread cannot fail the test itself
            failures.append(error)

    threads = [threading.Thread(target=run, args=(t,)) for t in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
    assert mismatches == [], snake.build_info().lapack
