#!/usr/bin/env bash
# One-step set-up: installs what is missing, builds, then does what it was asked.
#   ./run.sh demo    segment the bundled sample scene and write the pictures
#   ./run.sh test    run the whole test suite
#   ./run.sh build   just build
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build="$root/build"
jobs=$(nproc 2>/dev/null || echo 2)

packages=(build-essential cmake pkg-config libopencv-dev libgtest-dev libbenchmark-dev
          python3-numpy python3-pytest)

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
    install_missing "${packages[@]}"
    build_project
    (cd "$build" && ctest --output-on-failure -j "$jobs")
    # The Python tests run on Debian's python3, which has python3-numpy and python3-pytest,
    # against the library just built.
    SNAKE_LIBRARY="$build/src/libsnake.so" /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/python"
    ;;
  build)
    install_missing "${packages[@]}"
    build_project
    ;;
  *)
    echo "usage: ./run.sh demo|test|build"
    exit 2
    ;;
esac
