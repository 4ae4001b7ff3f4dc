#!/bin/sh
# libsnake.so must export exactly the functions that the public header declares, and
# the exports file must list exactly those: the three lists, sorted, are compared.
#   check_exports.sh LIBRARY HEADER EXPORTS_MAP
library=$1 header=$2 map=$3
declared=$(grep -o '^SNAKE_API [^(]*(' "$header" | sed 's/($//; s/.*[ *]//' | sort | tr '\n' ' ')
listed=$(sed -n '/global:/,/local:/p' "$map" | sed '/local:/d; s/global://' | tr ';' '\n' |
         tr -d ' ' | grep -v '^$' | sort | tr '\n' ' ')
exported=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sort | tr '\n' ' ')
status=0
if [ "$declared" != "$listed" ]; then
  echo "declared in $header: $declared"
  echo "listed in $map:      $listed"
  status=1
fi
if [ "$declared" != "$exported" ]; then
  echo "declared in $header: $declared"
  echo "exported by $library: $exported"
  status=1
fi
[ -n "$declared" ] || { echo "no declarations found in $header"; status=1; }
exit $status
