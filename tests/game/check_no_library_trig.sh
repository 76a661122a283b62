#!/usr/bin/env bash
# Fails when the given library calls a library sine or cosine: every rotation
# the game derives from an angle goes through the engine's fixed
# approximation, so that every peer gets the same bits.
set -eu
lib=$1
nm=${NM:-nm}
if ! out=$("$nm" -u --format=posix "$lib" 2>/dev/null); then
  echo "nm failed on $lib" >&2
  exit 1
fi
hits=$(printf '%s\n' "$out" | awk '{print $1}' | sed 's/@.*//' | grep -E '^(sin|cos|sincos|sinf|cosf|sincosf)$' || true)
if [ -n "$hits" ]; then
  echo "library sine or cosine called from $lib:" >&2
  printf '%s\n' "$hits" | sort -u >&2
  exit 1
fi
echo "no library sine or cosine in $(basename "$lib")"
