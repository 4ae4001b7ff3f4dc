#!/usr/bin/env bash
# Uses a build of libsnake the way a user does once it is installed, from outside the
# source tree, with LD_LIBRARY_PATH unset throughout:
#  - cmake --install into a temporary prefix, and into a DESTDIR: exactly the library
#    and its links, the header, snake-cli and its manual page, the CMake package and
#    snake.pc; snake-cli runs from either, finding the library beside it;
#  - the consumer (consumer/: a C program and its CMake project) built against that
#    prefix with find_package and with pkg-config (and the run path docs/install.md gives),
#    and run; the hand-built host of docs/install.md against the build folder likewise;
#  - cpack -G DEB: the four packages' files, dependencies and control files, then the
#    packages unpacked with dpkg -x and used as the prefix was;
#  - as root, the packages installed with apt-get install ./*.deb and used as the
#    system's (snake-cli, snake, import snake with /usr/bin/python3, the consumer with
#    plain pkg-config flags, man -w), then removed, leaving nothing;
#  - the manual pages render without warnings and name the options of --help;
#  - a host project that adds libsnake with add_subdirectory keeps its own build
#    type, and a machine without GoogleTest and Google Benchmark still configures the
#    library and the CLI.
# usage: tests/install/check_install.sh BUILD_FOLDER
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
system_packages=()  # installed into the system by this check, until it removes them
finish() {
  if [ ${#system_packages[@]} -gt 0 ]; then apt remove "${system_packages[@]}" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap finish EXIT
unset LD_LIBRARY_PATH

fail() {
  echo "install check: $*" >&2
  exit 1
}

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache_value CMAKE_PROJECT_VERSION)
major=${version%%.*}
bindir=$(cache_value CMAKE_INSTALL_BINDIR)
libdir=$(cache_value CMAKE_INSTALL_LIBDIR)
mandir=$(cache_value CMAKE_INSTALL_MANDIR)
mandir=${mandir:-share/man}  # GNUInstallDirs leaves the cache entry empty for its default
pythondir=$(cache_value SNAKE_PYTHON_DIR)
build_type=$(cache_value CMAKE_BUILD_TYPE | tr '[:upper:]' '[:lower:]')
runtime_package=libsnake$major

# The files of each install component, relative to the prefix.
runtime_files() { printf '%s\n' "$libdir/libsnake.so.$major" "$libdir/libsnake.so.$version"; }
development_files() {
  printf '%s\n' include/snake.h "$libdir/libsnake.so" "$libdir/pkgconfig/snake.pc" \
    "$libdir"/cmake/snake/snake{Config,ConfigVersion,Targets,Targets-"$build_type"}.cmake
}
tools_files() { printf '%s\n' "$bindir/snake-cli" "$mandir/man1/snake-cli.1.gz"; }
# Every file of the source package, as pip installs it too.
python_files() {
  printf '%s\n' "$bindir/snake" "$mandir/man1/snake.1.gz"
  (cd "$root/python" && find snake -type f ! -path '*/__pycache__/*' ! -name 'libsnake.so*') |
    sed "s|^|$pythondir/|"
}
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

# snake-cli of the installation under $1 must run on the library installed there.
expect_cli_of() {
  local library cli
  library=$(realpath "$1/$libdir/libsnake.so.$version")
  cli=$("$1/$bindir/snake-cli" --version | head -n 1) || fail "$1/$bindir/snake-cli does not start"
  [ "$cli" = "libsnake $version ($library)" ] || fail "$1/$bindir/snake-cli --version: $cli"
}

# The RPATH or RUNPATH entries of an ELF file, "TAG path" a line.
run_paths() { readelf -d "$1" | sed -n 's/.*(\(RPATH\|RUNPATH\)) *Library r[a-z]*path: \[\(.*\)\]$/\1 \2/p'; }

# snake-cli finds the library relative to its own folder, and the library names no
# folder at all: nothing of the build folder or of one prefix is left in them.
check_run_paths() {
  local relative
  relative=$(realpath -m --relative-to="/$bindir" "/$libdir")
  [ "$(run_paths "$1/$bindir/snake-cli")" = "RUNPATH \$ORIGIN/$relative" ] ||
    fail "run path of $1/$bindir/snake-cli: $(run_paths "$1/$bindir/snake-cli")"
  [ -z "$(run_paths "$1/$libdir/libsnake.so.$version")" ] ||
    fail "libsnake.so has a run path: $(run_paths "$1/$libdir/libsnake.so.$version")"
}

# The consumer built against the installation under $1 with find_package, and with
# pkg-config and the run path of its libdir, as docs/install.md says for a prefix the
# loader does not search; snake-cli from there: each must run on the library
# installed there.
use_installation() {
  local prefix=$1 label=$2
  local library
  library=$(realpath "$prefix/$libdir/libsnake.so.$version")
  cmake -S "$here/consumer" -B "$work/$label-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DSNAKE_WANTED_VERSION="$major.0" >/dev/null
  cmake --build "$work/$label-cmake" >/dev/null
  expect_call_of "$library" "$work/$label-cmake/consumer"

  local flags pkg_config=(env PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config)
  flags="$("${pkg_config[@]}" --cflags --libs snake) -Wl,-rpath,$("${pkg_config[@]}" --variable=libdir snake)"
  # shellcheck disable=SC2086 # the flags are words
  cc -std=c99 -Wall -Wextra -Werror "$here/consumer/consumer.c" $flags -o "$work/$label-pkg-config"
  expect_call_of "$library" "$work/$label-pkg-config"

  check_run_paths "$prefix"
  expect_cli_of "$prefix"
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
  # man finds the pages of a prefix whose bin is on PATH.
  [ "$(PATH="$prefix/$bindir:$PATH" env -u MANPATH man -w snake-cli)" = "$prefix/$mandir/man1/snake-cli.1.gz" ] ||
    fail "man -w snake-cli does not find $prefix/$mandir/man1/snake-cli.1.gz"

  # Installed for /opt/snake, run from where DESTDIR put it.
  DESTDIR=$work/stage cmake --install "$build" --prefix /opt/snake >/dev/null
  same_lists "files installed into DESTDIR" "$(files_under "$prefix")" \
    "$(files_under "$work/stage/opt/snake")"
  expect_cli_of "$work/stage/opt/snake"
}

# A host built by hand against the build folder, with the run path docs/install.md gives.
check_hand_built_host() {
  cc -std=c99 "$root/apps/example_host.c" -I"$root/include" -L"$build/src" \
    -Wl,-rpath,"$build/src" -lsnake -o "$work/example_host"
  "$work/example_host" | grep -qx '[1-9][0-9]* contour pixels' || fail "the hand-built host drew no contour"
}

# A package's dependencies by name, without versions, OpenCV's packages without the
# ABI suffix of the release (libopencv-core406 is libopencv-core).
dependency_names() {
  dpkg-deb -f "$1" Depends | tr ',' '\n' | sed -E 's/^ *//; s/ *\(.*//; s/^(libopencv-[a-z]+)[0-9].*/\1/' |
    sorted | tr '\n' ' '
}

# $1 .deb, $2 its files (relative to /usr), $3 its dependencies, $4 its control files
check_package() {
  [ -f "$1" ] || fail "cpack made no $(basename "$1")"
  same_lists "files of $(basename "$1")" "$(echo "$2" | sorted)" \
    "$(dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sorted)"
  same_lists "dependencies of $(basename "$1")" "$3" "$(dependency_names "$1")"
  same_lists "control files of $(basename "$1")" "$(echo "$4" | sorted)" \
    "$(dpkg-deb --ctrl-tarfile "$1" | tar -t | sed -n 's|^\./\(.\)|\1|p' | sorted)"
}

debs=$work/debs
package_files() {
  local arch
  arch=$(dpkg --print-architecture)
  printf '%s\n' "$debs/${runtime_package}_${version}_$arch.deb" "$debs/libsnake-dev_${version}_$arch.deb" \
    "$debs/snake-tools_${version}_$arch.deb" "$debs/python3-snake_${version}_all.deb"
}

check_debian_packages() {
  (cd "$build" && cpack -G DEB -B "$debs" >"$work/cpack.log" 2>&1) ||
    fail "cpack failed: $(cat "$work/cpack.log")"
  local runtime development tools python
  { read -r runtime; read -r development; read -r tools; read -r python; } < <(package_files)
  same_lists "packages" "$(package_files | sorted)" "$(find "$debs" -maxdepth 1 -name '*.deb' | sorted)"
  # The banded solver calls LAPACK itself: any package that provides liblapack.so.3.
  # ldconfig by trigger: with no postrm, dpkg -r leaves the package nothing behind.
  check_package "$runtime" "$(runtime_files)" \
    "libc6 libgcc-s1 liblapack3 | liblapack.so.3 libopencv-core libopencv-imgproc libstdc++6 " \
    "$(printf '%s\n' control md5sums shlibs triggers)"
  check_package "$development" "$(development_files)" "$runtime_package " \
    "$(printf '%s\n' control md5sums)"
  check_package "$tools" "$(tools_files)" \
    "libc6 libgcc-s1 libopencv-core libopencv-imgcodecs libopencv-imgproc $runtime_package libstdc++6 " \
    "$(printf '%s\n' control md5sums)"
  # postinst byte-compiles the modules and prerm removes them again: no postrm either.
  check_package "$python" "$(python_files)" "$runtime_package python3 python3-numpy " \
    "$(printf '%s\n' control md5sums postinst prerm)"
  [ "$(dpkg-deb -f "$development" Depends)" = "$runtime_package (= $version)" ] ||
    fail "libsnake-dev must depend on $runtime_package (= $version)"
  [ "$(dpkg-deb -f "$python" Depends)" = "$runtime_package (= $version), python3, python3-numpy" ] ||
    fail "python3-snake's Depends: $(dpkg-deb -f "$python" Depends)"
  [ "$(dpkg-deb -f "$python" Recommends)" = \
    "python3-dask, python3-distributed, python3-opencv, python3-aiohttp" ] ||
    fail "python3-snake's Recommends: $(dpkg-deb -f "$python" Recommends)"
  [ "$(dpkg-deb -f "$python" Architecture)" = all ] || fail "python3-snake is not Architecture: all"

  for deb in "$runtime" "$development" "$tools"; do dpkg -x "$deb" "$work/unpacked"; done
  use_installation "$work/unpacked/usr" unpacked
}

package_names() { package_files | xargs -n 1 basename | sed 's/_.*//'; }

# Known to dpkg in any state but "not installed" (config-files included).
package_known() {
  local state
  state=$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null) || return 1
  [ "${state:1:1}" != n ]
}

apt() { DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 "$@"; }

remove_packages() {
  apt remove "${system_packages[@]}" >"$work/remove.log" 2>&1 ||
    fail "apt-get remove failed: $(cat "$work/remove.log")"
  system_packages=()
}

# Root, and none of the packages installed already: a user's own installation is
# left alone. Other checks on this machine wait for one another here.
system_install_allowed() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: installing the Debian packages into the system (needs root)"
    return 1
  fi
  exec 9>/tmp/libsnake-install-check.lock
  flock -w 900 9 || fail "another install check held the lock for 15 minutes"
  local name
  for name in $(package_names); do
    if package_known "$name"; then
      echo "SKIPPED: installing the Debian packages into the system ($name is installed already)"
      return 1
    fi
  done
}

install_packages() {
  local debs_to_install
  mapfile -t debs_to_install < <(package_files)
  mapfile -t system_packages < <(package_names)
  apt install --no-install-recommends "${debs_to_install[@]}" >"$work/install.log" 2>&1 ||
    fail "apt-get install failed: $(cat "$work/install.log")"
}

# The installed packages as the system's, with no help from the environment: in
# folders the loader searches, the consumer needs no run path.
use_system_installation() {
  local library
  library=$(realpath "/usr/$libdir/libsnake.so.$version")
  expect_cli_of /usr
  env -u CMAKE_PREFIX_PATH cmake -S "$here/consumer" -B "$work/system-cmake" >/dev/null
  cmake --build "$work/system-cmake" >/dev/null
  expect_call_of "$library" "$work/system-cmake/consumer"
  local flags
  flags=$(env -u PKG_CONFIG_PATH pkg-config --cflags --libs snake)
  # shellcheck disable=SC2086 # the flags are words
  cc -std=c99 -Wall -Wextra -Werror "$here/consumer/consumer.c" $flags -o "$work/system-pkg-config"
  expect_call_of "$library" "$work/system-pkg-config"
  "$here/use_python_package.sh" /usr/bin/python3 "/usr/$bindir/snake" "/usr/$pythondir/snake" "$library"
  local name
  for name in snake-cli snake; do
    if grep -qs '^path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; then
      echo "SKIPPED: man -w $name (dpkg here leaves out manual pages)"
    else
      [ "$(man -w "$name")" = "/usr/$mandir/man1/$name.1.gz" ] || fail "man -w $name: $(man -w "$name" 2>&1)"
    fi
  done
}

# apt-get remove leaves no package known to dpkg, no file of theirs, and none of the
# byte-compiled modules.
check_nothing_left() {
  local name
  for name in $(package_names); do
    if package_known "$name"; then fail "$name is still known to dpkg after apt-get remove"; fi
  done
  local left
  left=$(package_files | xargs -n 1 dpkg-deb -c | awk '$1 !~ /^d/ {print substr($6, 2)}' |
    while read -r file; do if [ -e "$file" ] || [ -L "$file" ]; then echo "$file"; fi; done)
  [ -z "$left" ] || fail "apt-get remove left $left"
  [ ! -e "/usr/$pythondir/snake" ] || fail "apt-get remove left /usr/$pythondir/snake"
}

# The four packages installed with apt-get install ./*.deb, used, then removed.
check_system_install() {
  system_install_allowed || return 0
  install_packages
  use_system_installation
  remove_packages
  check_nothing_left
}

# $1 a manual page's source, $2 the name of one of its sections (.SH or .SS): the
# long options that section names.
page_options() {
  sed -n "/^\.S[HS] $2\$/,/^\.S[HS] /p" "$1" | grep -o '\\-\\-[a-z][a-z\\-]*' | sed 's/\\-/-/g' |
    LC_ALL=C sort -u
}
help_options() { grep -oE -- '--[a-z][a-z-]*' | LC_ALL=C sort -u; }

# The pages as installed are the sources, render without a warning (as lintian asks
# man to) and name every option that --help names, and no other.
check_manual_pages() {
  local page
  for page in snake-cli snake; do
    local source=$root/docs/man/$page.1
    gzip -dc "$build/man/$page.1.gz" | cmp -s - "$source" || fail "the installed $page.1 is not $source"
    local warnings
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$source" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page.1 renders with warnings: $warnings"
  done
  same_lists "options of snake-cli.1" "$("$build/apps/snake-cli" --help | help_options)" \
    "$(page_options "$root/docs/man/snake-cli.1" OPTIONS)"
  local command
  for command in segment batch serve; do
    same_lists "options of snake $command in snake.1" \
      "$(PYTHONPATH="$root/python" /usr/bin/python3 -m snake "$command" --help | help_options | grep -vx -e --help -e --version)" \
      "$(page_options "$root/docs/man/snake.1" "$command")"
  done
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
check_hand_built_host
check_debian_packages
check_system_install
check_manual_pages
check_host_projects
