#!/usr/bin/env bash
# Uses an installed Python package snake from outside the source tree, as its user
# does, with no SNAKE_LIBRARY or PYTHONPATH: its console script segments an image
# file and runs a batch of the same job (Dask and OpenCV found), serves the page (its
# files installed), and Python loads the package and the library from where the
# installation put them.
# usage: tests/install/use_python_package.sh PYTHON SNAKE PACKAGE_DIR LIBRARY
#   PYTHON       the interpreter the package is installed for
#   SNAKE        its console script
#   PACKAGE_DIR  the folder `import snake` must load
#   LIBRARY      the real path of the libsnake.so the package must load
set -euo pipefail

python=$1 snake=$2 package_dir=$3 library=$4
work=$(mktemp -d)
server=
finish() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT
cd "$work"
unset SNAKE_LIBRARY PYTHONPATH

fail() {
  echo "python package check ($snake): $*" >&2
  exit 1
}

"$python" -c '
import cv2
import numpy as np
y, x = np.mgrid[:120, :160]
cv2.imwrite("disk.png", np.where((x - 80) ** 2 + (y - 60) ** 2 < 900, 200, 40).astype(np.uint8))'
"$snake" --help >/dev/null || fail "--help failed"
seeds="40,20 120,20 120,100 40,100"
"$snake" segment disk.png --seeds "$seeds" --spacing 3 --pressure -0.3 --contour contour.npy \
  >segment.out || fail "segment failed: $(cat segment.out)"
printf 'image,seeds,spacing,pressure\ndisk.png,"%s",3,-0.3\n' "$seeds" >manifest.csv
# A batch of one job takes a few seconds; one that cannot start its workers would wait.
timeout 120 "$snake" batch manifest.csv --out batch --workers 1 --threads 1 >batch.out 2>&1 ||
  fail "batch failed: $(cat batch.out)"
"$python" - "$package_dir" "$library" <<'EOF'
import csv
import os
import sys

import numpy as np
import snake

package_dir, library = sys.argv[1:]
assert os.path.dirname(snake.__file__) == package_dir, snake.__file__
assert os.path.realpath(snake.library_path()) == library, snake.library_path()
assert snake.build_info().library == library, snake.build_info()
contour = np.load("contour.npy")
assert contour.shape == (120, 160) and contour.sum() > 0, contour.sum()
printed = open("segment.out").read()
assert f"contour pixels: {contour.sum()}\n" in printed, printed
rows = list(csv.DictReader(open("batch/results.csv")))
assert [(row["status"], int(row["contour_pixels"])) for row in rows] == [("ok", contour.sum())], rows
EOF

# The page: its address is the first URL the server prints.
"$snake" serve --port 0 >serve.out 2>&1 &
server=$!
address=
for _ in $(seq 100); do
  address=$(grep -o 'http://[^ ]*' serve.out || true)
  if [ -n "$address" ] || ! kill -0 "$server" 2>/dev/null; then break; fi
  sleep 0.1
done
[ -n "$address" ] || fail "serve printed no address: $(cat serve.out)"
"$python" -c '
import sys, urllib.request
page = urllib.request.urlopen(sys.argv[1], timeout=10).read()
assert b"<html" in page.lower(), page[:200]' "$address" || fail "the page at $address"
kill "$server"
wait "$server" 2>/dev/null || true
server=
