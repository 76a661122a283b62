#!/usr/bin/env bash
# Fails when the given library calls a library decimal conversion: numbers
# must come from the system's own reader, the same on every platform.
set -eu
lib=$1
nm=${NM:-nm}
if ! out=$("$nm" -u --format=posix "$lib" 2>/dev/null); then
  echo "nm failed on $lib" >&2
  exit 1
fi
hits=$(printf '%s\n' "$out" | awk '{print $1}' |
  grep -E '^(strto(f|d|ld|l|ll|ul|ull|imax|umax)|ato(f|i|l|ll)|(__isoc99_|__isoc23_)?v?sscanf|__strto.*_internal|strto[a-z]*_l)$|from_chars' || true)
if [ -n "$hits" ]; then
  echo "library decimal conversion called from $lib:" >&2
  printf '%s\n' "$hits" | sort -u >&2
  exit 1
fi
echo "no library decimal conversion in $(basename "$lib")"
