#!/usr/bin/env bash
# The fuzz step fails on each fault behind the faulty target's seeds, and shows
# the report that names it.
#   fuzz_step_test.sh SCRIPTS_FUZZ FAULTY_PROGRAM SEEDS_ROOT
set -uo pipefail
fuzz=$1 program=$2 seeds=$3
failed=0
while read -r kind expected; do
  out=$(KESTU_FUZZ_SECONDS=5 KESTU_FUZZ_TIMEOUT=2 "$fuzz" "$program" "$seeds/$kind" 2>&1)
  status=$?
  if [ $status -eq 0 ] || ! grep -qF "$expected" <<<"$out" || ! grep -qF "FAILED" <<<"$out"; then
    echo "$kind: the fuzz step passed or hid the report (exit status $status):"
    echo "$out"
    failed=1
  else
    echo "$kind: fails and shows \"$expected\""
  fi
done <<'CASES'
undefined runtime error: signed integer overflow
leak ERROR: LeakSanitizer: detected memory leaks
timeout ERROR: libFuzzer: timeout
use_after_free ERROR: AddressSanitizer: heap-use-after-free
CASES
rm -rf "$(dirname "$program")/artifacts"
exit $failed
