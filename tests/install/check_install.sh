#!/usr/bin/env bash
# Uses a build of libsnake the way a user does once it is installed, from outside the
# source tree, and nothing of it is installed into the system:
#  - cmake --install into a temporary prefix, and into a DESTDIR: exactly the library
#    and its links, the header, snake-cli, the CMake package and snake.pc;
#  - the consumer (consumer/: a C program and its CMake project) built against that
#    prefix with find_package and with pkg-config, and run;
#  - cpack -G DEB: the three packages' files and dependencies, then the packages
#    unpacked with dpkg -x and the consumer built against what they hold;
#  - a host project that adds libsnake with add_subdirectory keeps its own build
#    type, and a machine without GoogleTest and Google Benchmark still configures the
#    library and the CLI.
# usage: tests/install/check_install.sh BUILD_FOLDER
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "install check: $*" >&2
  exit 1
}

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache_value CMAKE_PROJECT_VERSION)
major=${version%%.*}
libdir=$(cache_value CMAKE_INSTALL_LIBDIR)
build_type=$(cache_value CMAKE_BUILD_TYPE | tr '[:upper:]' '[:lower:]')
runtime_package=libsnake$major

# The files of each install component, relative to the prefix.
runtime_files() { printf '%s\n' "$libdir/libsnake.so.$major" "$libdir/libsnake.so.$version"; }
development_files() {
  printf '%s\n' include/snake.h "$libdir/libsnake.so" "$libdir/pkgconfig/snake.pc" \
    "$libdir"/cmake/snake/snake{Config,ConfigVersion,Targets,Targets-"$build_type"}.cmake
}
tools_files() { echo bin/snake-cli; }
sorted() { LC_ALL=C sort; }

# Every file and link under $1, relative to it.
files_under() { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | sorted); }

same_lists() {  # $1 what, $2 expected, $3 found
  diff <(echo "$2") <(echo "$3") >/dev/null || fail "$1: expected
$2
found
$3"
}

# $1 the library file a run must name; the rest is the command.
expect_call_of() {
  local library=$1 output
  shift
  output=$("$@") || fail "$* failed"
  grep -qxF "libsnake $version ($library)" <<<"$output" || fail "$* did not use $library: $output"
  grep -qx '[1-9][0-9]* contour pixels' <<<"$output" || fail "$* drew no contour: $output"
}

# The consumer built against the installation under $1 with find_package and with
# pkg-config, and snake-cli from there: each must run on the library installed there.
use_installation() {
  local prefix=$1 label=$2
  local library
  library=$(realpath "$prefix/$libdir/libsnake.so.$version")
  cmake -S "$here/consumer" -B "$work/$label-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DSNAKE_WANTED_VERSION="$major.0" >/dev/null
  cmake --build "$work/$label-cmake" >/dev/null
  expect_call_of "$library" "$work/$label-cmake/consumer"

  local flags
  flags=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs snake)
  # shellcheck disable=SC2086 # the flags are words
  cc -std=c99 -Wall -Wextra -Werror "$here/consumer/consumer.c" $flags -o "$work/$label-pkg-config"
  expect_call_of "$library" env LD_LIBRARY_PATH="$prefix/$libdir" "$work/$label-pkg-config"

  local cli
  cli=$(LD_LIBRARY_PATH="$prefix/$libdir" "$prefix/bin/snake-cli" --version | head -n 1)
  [ "$cli" = "libsnake $version ($library)" ] || fail "$label snake-cli --version: $cli"
}

check_prefix_install() {
  local prefix=$work/prefix
  cmake --install "$build" --prefix "$prefix" >/dev/null
  same_lists "installed files" "$({ runtime_files; development_files; tools_files; } | sorted)" \
    "$(files_under "$prefix")"
  [ "$(readlink "$prefix/$libdir/libsnake.so")" = "libsnake.so.$major" ] || fail "libsnake.so link"
  [ "$(readlink "$prefix/$libdir/libsnake.so.$major")" = "libsnake.so.$version" ] ||
    fail "libsnake.so.$major link"
  readelf -d "$prefix/$libdir/libsnake.so.$version" | grep -qF "Library soname: [libsnake.so.$major]" ||
    fail "SONAME is not libsnake.so.$major"
  # A consumer links only libsnake.so: the CMake package must look for no other package
  # and hand the consumer no other library to link.
  if grep -vh '^ *#' "$prefix/$libdir/cmake/snake/"*.cmake |
    grep -qE 'find_dependency|find_package|INTERFACE_LINK_LIBRARIES'; then
    fail "the CMake package asks a consumer for more than libsnake.so"
  fi
  use_installation "$prefix" prefix
  if cmake -S "$here/consumer" -B "$work/next-major" -DCMAKE_PREFIX_PATH="$prefix" \
    -DSNAKE_WANTED_VERSION="$((major + 1)).0" >/dev/null 2>&1; then
    fail "find_package accepted libsnake $version for version $((major + 1)).0"
  fi

  DESTDIR=$work/stage cmake --install "$build" --prefix /opt/snake >/dev/null
  same_lists "files installed into DESTDIR" "$(files_under "$prefix")" \
    "$(files_under "$work/stage/opt/snake")"
}

# A package's dependencies by name, without versions, OpenCV's packages without the
# ABI suffix of the release (libopencv-core406 is libopencv-core).
dependency_names() {
  dpkg-deb -f "$1" Depends | tr ',' '\n' | sed -E 's/^ *//; s/ *\(.*//; s/^(libopencv-[a-z]+)[0-9].*/\1/' |
    sorted | tr '\n' ' '
}

check_package() {  # $1 .deb, $2 its files (relative to /usr), $3 its dependencies
  [ -f "$1" ] || fail "cpack made no $(basename "$1")"
  same_lists "files of $(basename "$1")" "$(echo "$2" | sorted)" \
    "$(dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sorted)"
  same_lists "dependencies of $(basename "$1")" "$3" "$(dependency_names "$1")"
}

check_debian_packages() {
  (cd "$build" && cpack -G DEB -B "$work/debs" >"$work/cpack.log" 2>&1) ||
    fail "cpack failed: $(cat "$work/cpack.log")"
  local arch debs=$work/debs
  arch=$(dpkg --print-architecture)
  local runtime=$debs/${runtime_package}_${version}_$arch.deb
  local development=$debs/libsnake-dev_${version}_$arch.deb
  local tools=$debs/snake-tools_${version}_$arch.deb
  same_lists "packages" "$(printf '%s\n' "$development" "$runtime" "$tools" | sorted)" \
    "$(find "$debs" -maxdepth 1 -name '*.deb' | sorted)"
  # The banded solver calls LAPACK itself: any package that provides liblapack.so.3.
  check_package "$runtime" "$(runtime_files)" \
    "libc6 libgcc-s1 liblapack3 | liblapack.so.3 libopencv-core libopencv-imgproc libstdc++6 "
  check_package "$development" "$(development_files)" "$runtime_package "
  check_package "$tools" "$(tools_files)" \
    "libc6 libgcc-s1 libopencv-core libopencv-imgcodecs libopencv-imgproc $runtime_package libstdc++6 "
  [ "$(dpkg-deb -f "$development" Depends)" = "$runtime_package (= $version)" ] ||
    fail "libsnake-dev must depend on $runtime_package (= $version)"
  # ldconfig by trigger: with no postrm, dpkg -r leaves the package nothing behind.
  same_lists "control files of $(basename "$runtime")" "$(printf '%s\n' control md5sums shlibs triggers)" \
    "$(dpkg-deb --ctrl-tarfile "$runtime" | tar -t | sed -n 's|^\./\(.\)|\1|p' | sorted)"

  for deb in "$runtime" "$development" "$tools"; do dpkg -x "$deb" "$work/unpacked"; done
  use_installation "$work/unpacked/usr" unpacked
}

check_host_projects() {
  cmake -S "$here/host_project" -B "$work/host" -DSNAKE_SOURCE_DIR="$root" >/dev/null
  [ -z "$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$work/host/CMakeCache.txt")" ] ||
    fail "add_subdirectory(libsnake) set the host's CMAKE_BUILD_TYPE"

  local output
  output=$(cmake -S "$root" -B "$work/without-test-packages" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON) || fail "configure without GoogleTest failed"
  grep -qF "libsnake: left out the tests (GoogleTest not found); the benchmarks (Google Benchmark not found)" \
    <<<"$output" || fail "the configure does not name the parts it left out: $output"
  local targets
  targets=$(cmake --build "$work/without-test-packages" --target help)
  for target in snake snake-cli; do
    grep -qx "\.\.\. $target" <<<"$targets" || fail "no target $target without GoogleTest"
  done
}

check_prefix_install
check_debian_packages
check_host_projects
