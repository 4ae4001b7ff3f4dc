#!/bin/sh
# libsnake.so must export mainSnake and no other symbol.
symbols=$(nm -D --defined-only "$1" | awk '$2 ~ /^[TDBRVW]$/ {print $3}')
if [ "$symbols" != "mainSnake" ]; then
  echo "exported symbols of $1:"
  echo "$symbols"
  exit 1
fi
