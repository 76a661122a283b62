#!/usr/bin/env bash
# Fails when the given library or object holds any FMA instruction.
set -eu
lib=$1
objdump=${OBJDUMP:-objdump}
if ! out=$("$objdump" -d --no-show-raw-insn "$lib"); then
  echo "objdump failed on $lib" >&2
  exit 1
fi
hits=$(printf '%s\n' "$out" | grep -E '\bv?fn?m(add|sub)(132|213|231)?[ps][sd]\b|\bvfmaddsub|\bvfmsubadd' || true)
if [ -n "$hits" ]; then
  echo "fused multiply-add found in $lib:" >&2
  printf '%s\n' "$hits" | head -20 >&2
  exit 1
fi
echo "no fused multiply-add in $(basename "$lib")"
