#!/usr/bin/env bash
# The pip route exactly as docs/install.md gives it, offline: a fresh virtual environment
# of Debian's python3 that sees the system's packages (setuptools, wheel, NumPy, Dask,
# OpenCV), then pip install --no-build-isolation --no-index ./python. Outside the
# source tree the package must then segment, run a batch and serve its page on the
# libsnake.so bundled into it from this tree's build folder (use_python_package.sh),
# and its extras must name what Debian's packages provide.
# usage: tests/install/check_pip_install.sh   (after the build)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "pip install check: $*" >&2
  exit 1
}

venv=$work/venv
/usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/pip" install --no-build-isolation --no-index --quiet --disable-pip-version-check \
  "$root/python" >"$work/pip.log" 2>&1 || fail "pip install failed: $(cat "$work/pip.log")"

package_dir=$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_path("purelib"))')/snake
[ -f "$package_dir/libsnake.so" ] || fail "pip bundled no libsnake.so into $package_dir"
"$here/use_python_package.sh" "$venv/bin/python" "$venv/bin/snake" "$package_dir" \
  "$(realpath "$package_dir/libsnake.so")"

# The extras name PyPI's distributions; here each must be one of Debian's packages
# that the environment sees, but for OpenCV, whose Debian package has no pip metadata
# (its module must be there all the same).
"$venv/bin/python" - <<'EOF'
import importlib
from importlib import metadata

WITHOUT_METADATA = {"opencv-python-headless": "cv2"}
extras = {}
for requirement in metadata.requires("snake"):
    name, _, marker = requirement.partition(";")
    if "extra ==" in marker:
        extras.setdefault(marker.split("==")[1].strip(" \"'"), []).append(name.strip())
assert set(extras) == {"batch", "page"}, extras
for extra, names in extras.items():
    for name in names:
        if name in WITHOUT_METADATA:
            importlib.import_module(WITHOUT_METADATA[name])
        else:
            metadata.distribution(name)  # raises PackageNotFoundError
EOF
