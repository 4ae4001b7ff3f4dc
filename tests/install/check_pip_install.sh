#!/usr/bin/env bash
# pip install ./python into a fresh virtual environment (offline, Debian's setuptools,
# NumPy from the system), then, outside the source tree and with no SNAKE_LIBRARY,
# one segmentation with its console script: the package must load the libsnake.so
# bundled into it from this tree's build folder.
# usage: tests/install/check_pip_install.sh   (after the build)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Debian's pip installs into the environment; the environment needs no pip of its own.
/usr/bin/python3 -m venv --without-pip --system-site-packages "$work/venv"
/usr/bin/python3 -m pip --python "$work/venv/bin/python" install --no-build-isolation --no-index \
  --quiet --disable-pip-version-check "$root/python"

cd "$work"
unset SNAKE_LIBRARY PYTHONPATH
venv/bin/python -c '
import numpy as np
y, x = np.mgrid[:120, :160]
np.save("disk.npy", np.where((x - 80) ** 2 + (y - 60) ** 2 < 900, 200, 40).astype(np.uint8))'
venv/bin/snake segment disk.npy --seeds "40,20 120,20 120,100 40,100" --spacing 3 \
  --pressure -0.3 --contour contour.npy >segment.out
venv/bin/python - <<'EOF'
import os

import numpy as np
import snake

package = os.path.dirname(snake.__file__)
assert package.startswith(os.path.join(os.getcwd(), "venv")), package
bundled = os.path.realpath(os.path.join(package, "libsnake.so"))
assert os.path.realpath(snake.library_path()) == bundled, snake.library_path()
assert snake.build_info().library == bundled, snake.build_info()
contour = np.load("contour.npy")
assert contour.shape == (120, 160) and contour.sum() > 0, contour.sum()
printed = open("segment.out").read()
assert f"contour pixels: {contour.sum()}\n" in printed, printed
EOF
venv/bin/python -m snake --help >/dev/null
