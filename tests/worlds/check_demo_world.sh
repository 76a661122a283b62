#!/usr/bin/env bash
# The demo world as the README's first steps use it: every room passes the room
# tool's check and is already in canonical form, the doors connect, the editor's
# round trip is clean and its headless picture of the world is saved.
# Usage: check_demo_world.sh ROOMTOOL EDITOR WORLD_DIR
set -uo pipefail

absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
roomtool="$(absolute "$1")" editor="$(absolute "$2")" world="$(absolute "$3")"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/kestu_demo_world.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

rooms=("$world"/*.room)
[ "${#rooms[@]}" -ge 3 ] && [ "${#rooms[@]}" -le 5 ] || fail "the world holds ${#rooms[@]} rooms, not 3 to 5"
for room in "${rooms[@]}"; do
  timeout 60 "$roomtool" check "$room" >/dev/null || fail "kestu_roomtool check $room"
  timeout 60 "$roomtool" dump "$room" >"$tmp/dump" || fail "kestu_roomtool dump $room"
  cmp -s "$tmp/dump" "$room" || fail "kestu_roomtool dump $room differs from the file: run kestu_roomtool format"
done

out="$(timeout 60 "$roomtool" world "$world")" || fail "kestu_roomtool world $world"
grep -q "every door connected" <<<"$out" || fail "kestu_roomtool world does not say every door connected"

timeout 60 "$editor" --check-roundtrip "$world" >/dev/null || fail "kestu_editor --check-roundtrip $world"

out="$(cd "$tmp" && SDL_VIDEODRIVER=dummy XDG_DATA_HOME="$tmp" timeout 60 "$editor" --world "$world" --show-map \
  --frames 3 --shot demo.bmp)" || fail "the headless editor picture ended with a failure"
grep -qx "saved demo.bmp" <<<"$out" || fail "the headless editor did not say saved demo.bmp"
[ "$(head -c 2 "$tmp/demo.bmp" 2>/dev/null)" = "BM" ] || fail "demo.bmp is no BMP picture"

exit "$failed"
