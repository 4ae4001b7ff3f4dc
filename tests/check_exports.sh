#!/bin/sh
# libsnake.so exports its entry points and no other symbol: mainSnake and
# snakeBuildInfo, and mainSnakeWithOptions where this version defines it.
symbols=$(nm -D --defined-only "$1" | awk '$2 ~ /^[TDBRVW]$/ {print $3}')
status=0
for required in mainSnake snakeBuildInfo; do
  if ! printf '%s\n' "$symbols" | grep -qx "$required"; then
    echo "$1 does not export $required"
    status=1
  fi
done
others=$(printf '%s\n' "$symbols" | grep -vx -e mainSnake -e mainSnakeWithOptions -e snakeBuildInfo)
if [ -n "$others" ]; then
  echo "$1 exports more than its entry points:"
  echo "$others"
  status=1
fi
exit $status
