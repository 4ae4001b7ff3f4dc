#!/usr/bin/env bash
# One-step set-up: installs what is missing, builds, then does what it was asked.
#   ./run.sh demo    segment the bundled sample scene and write the pictures
#   ./run.sh test    run the whole test suite, then again built with ASan and UBSan,
#                    then install the build as a user would and use it from outside
#   ./run.sh build   just build
#   ./run.sh serve [--port N] [--host H]   the interactive page on a local server
#   ./run.sh fuzz [SECONDS]   fuzz mainSnake for SECONDS (default 60); inputs that
#                    fail are saved in fuzz/regressions/, which the test suite replays
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build="$root/build"
asan_build="$root/build-asan"
fuzz_build="$root/build-fuzz"
jobs=$(nproc 2>/dev/null || echo 2)

packages=(build-essential cmake pkg-config libopencv-dev libgtest-dev libbenchmark-dev
          nlohmann-json3-dev python3-numpy python3-pytest python3-dask python3-distributed
          python3-opencv python3-aiohttp)
fuzz_packages=(clang libclang-rt-dev)
# The page's browser test drives headless Chromium through Selenium; the sweep's and
# the edge map's tests use scikit-image's sample photographs; the install checks build Debian packages (CPack reads binaries with file), pip-install the
# Python package into a virtual environment and look the manual pages up with man.
test_packages=(valgrind chromium chromium-driver python3-selenium python3-skimage file python3-venv
               python3-pip python3-setuptools python3-wheel man-db)

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages; install them with:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
  echo "Installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

build_project() {
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$jobs"
}

# The same library and tests instrumented with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report aborts its test, so the suite fails.
build_sanitized() {
  cmake -S "$root" -B "$asan_build" -DCMAKE_BUILD_TYPE=Release -DSNAKE_SANITIZE=ON \
    -DSNAKE_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$asan_build" -j "$jobs"
}

# Debian's serial OpenBLAS, which is not safe for concurrent calls, unpacked into the
# build folder once (installing it would change the LAPACK of everything on the
# machine). The configure step finds it there and runs the concurrency tests once more
# with it in front of the system LAPACK; the Python tests of it run below.
serial_openblas="$build/openblas-serial"

# The folder of its libraries; empty while it is not unpacked.
serial_openblas_lib() {
  local found
  for found in "$serial_openblas"/usr/lib/*/openblas-serial/liblapack.so.3; do
    if [ -e "$found" ]; then dirname "$found"; fi
  done
}

fetch_serial_openblas() {
  [ -n "$(serial_openblas_lib)" ] && return 0
  local download
  download=$(mktemp -d)
  if ! (cd "$download" && apt-get download -qq libopenblas0-serial) >/dev/null 2>&1 && [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq >/dev/null 2>&1 || true
    (cd "$download" && apt-get download -qq libopenblas0-serial) >/dev/null 2>&1 || true
  fi
  if compgen -G "$download/libopenblas0-serial_*.deb" >/dev/null; then
    mkdir -p "$serial_openblas"
    dpkg -x "$download"/libopenblas0-serial_*.deb "$serial_openblas"
  fi
  rm -rf "$download"
  if [ -z "$(serial_openblas_lib)" ]; then
    echo "SKIPPED: the tests on serial OpenBLAS (apt-get download libopenblas0-serial failed)"
  fi
}

# libFuzzer needs clang; only the fuzz target is built there.
build_fuzzer() {
  cmake -S "$root" -B "$fuzz_build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSNAKE_SANITIZE=ON \
    -DSNAKE_BUILD_FUZZER=ON -DSNAKE_BUILD_TESTS=OFF -DSNAKE_BUILD_APPS=OFF \
    -DSNAKE_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$fuzz_build" -j "$jobs" --target snake_fuzzer
}

# One input is one call on an image of at most 64 x 64 pixels, typically a few tens
# of milliseconds. Even there the evolution may legitimately take minutes (a contour
# that grows to hundreds of points inverts a matrix that large in each of up to 2000
# sub-iterations), so an input still running after 10 s is set aside as slow, not
# failed, and fuzzing goes on (libFuzzer's exit code 70 then only reports them). A
# crash, a leak, an allocation beyond the memory limit or a broken result contract
# ends the run; those inputs are copied into fuzz/regressions/, which the test suite
# replays. SNAKE_FUZZ_JOBS sets the number of fuzzing processes (default: one per
# core).
run_fuzzer() {
  local seconds=$1 artifacts="$fuzz_build/artifacts" status=0 found
  mkdir -p "$fuzz_build/corpus" "$artifacts"
  "$fuzz_build/fuzz/snake_fuzzer" -max_total_time="$seconds" -timeout=10 -max_len=4300 \
    -fork="${SNAKE_FUZZ_JOBS:-$jobs}" -ignore_timeouts=1 -ignore_ooms=0 -ignore_crashes=0 \
    -timeout_exitcode=70 -error_exitcode=77 -artifact_prefix="$artifacts/" \
    -print_final_stats=1 -print_funcs=0 "$fuzz_build/corpus" "$root/fuzz/seeds" || status=$?
  if [ "$status" -eq 70 ]; then status=0; fi
  for found in "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/oom-*; do
    if [ -e "$found" ] && [ ! -e "$root/fuzz/regressions/${found##*/}" ]; then
      cp "$found" "$root/fuzz/regressions/"
      echo "failing input saved as fuzz/regressions/${found##*/}"
    fi
  done
  echo "inputs slower than 10 s so far (not failures): $(find "$artifacts" -name 'timeout-*' | wc -l), in $artifacts"
  return "$status"
}

command=${1:-}
case "$command" in
  demo)
    install_missing "${packages[@]}"
    build_project
    mkdir -p "$build/demo"
    "$build/apps/snake-cli" --out "$build/demo/sample"
    echo "Pictures: $build/demo/sample-overlay.png (contour over the image)"
    echo "          $build/demo/sample-contour.png (contour alone)"
    ;;
  test)
    install_missing "${packages[@]}" "${test_packages[@]}"
    fetch_serial_openblas
    build_project
    build_sanitized
    (cd "$build" && ctest --output-on-failure -j "$jobs")
    (cd "$asan_build" && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")
    # The Python tests run on Debian's python3, which has python3-numpy and python3-pytest,
    # against the library just built.
    SNAKE_LIBRARY="$build/src/libsnake.so" /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/python"
    # The page's server under load for a few seconds, hostile clients included; every
    # answer is checked.
    SNAKE_LIBRARY="$build/src/libsnake.so" /usr/bin/python3 "$root/python/benchmarks/page_load.py" --short
    # Loaded through ctypes, the library finds its LAPACK outside the global scope.
    if [ -n "$(serial_openblas_lib)" ]; then
      echo "Python tests on serial OpenBLAS:"
      LD_LIBRARY_PATH="$(serial_openblas_lib)" SNAKE_LIBRARY="$build/src/libsnake.so" \
        /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/python/tests/test_build_info.py"
    fi
    # cmake --install, the Debian packages and pip install, used from outside the tree.
    started=$SECONDS
    "$root/tests/install/check_install.sh" "$build"
    "$root/tests/install/check_pip_install.sh"
    echo "Install checks passed in $((SECONDS - started)) s"
    ;;
  fuzz)
    install_missing "${packages[@]}" "${fuzz_packages[@]}"
    build_fuzzer
    run_fuzzer "${2:-60}"
    ;;
  build)
    install_missing "${packages[@]}"
    build_project
    ;;
  serve)
    install_missing "${packages[@]}"
    build_project
    SNAKE_LIBRARY="$build/src/libsnake.so" PYTHONPATH="$root/python${PYTHONPATH:+:$PYTHONPATH}" \
      exec /usr/bin/python3 -m snake serve "${@:2}"
    ;;
  *)
    echo "usage: ./run.sh demo|test|build|fuzz [SECONDS]|serve [--port N] [--host H]"
    exit 2
    ;;
esac
