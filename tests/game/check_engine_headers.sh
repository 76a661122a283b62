#!/usr/bin/env bash
# Fails when a game source includes an engine header that physics/kp.h does
# not include: the game uses the engine through its public interface only.
# Usage: check_engine_headers.sh <project root>
set -eu
cd "$1"
engine_includes() { sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\(physics\/[^"]*\)".*/\1/p' "$@"; }
# The public interface: kp.h and every engine header reachable from it.
declare -A allowed=([physics/kp.h]=1)
queue=(physics/kp.h)
while [ ${#queue[@]} -gt 0 ]; do
  next=()
  for inc in $(engine_includes "${queue[@]}"); do
    if [ -z "${allowed[$inc]:-}" ]; then
      allowed[$inc]=1
      next+=("$inc")
    fi
  done
  queue=("${next[@]}")
done
bad=0
while IFS= read -r line; do
  inc=$(printf '%s\n' "$line" | sed 's/.*"\(physics\/[^"]*\)".*/\1/')
  if [ -z "${allowed[$inc]:-}" ]; then
    [ $bad -eq 0 ] && echo "game sources include engine headers outside physics/kp.h:" >&2
    printf '%s\n' "$line" >&2
    bad=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"physics/' game --include='*.h' --include='*.cpp' || true)
[ $bad -eq 0 ] || exit 1
echo "game sources reach the engine through physics/kp.h only"
