#!/bin/sh
# libsnake.so must export its three entry points and no other symbol.
symbols=$(nm -D --defined-only "$1" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sort | tr '\n' ' ')
if [ "$symbols" != "mainSnake mainSnakeWithOptions snakeBuildInfo " ]; then
  echo "exported symbols of $1:"
  echo "$symbols"
  exit 1
fi
