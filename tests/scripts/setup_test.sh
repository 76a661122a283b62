#!/usr/bin/env bash
# scripts/setup as a user sees it, on a PATH of fakes (dpkg-query, id, sudo,
# apt-get) that record what they were asked and install nothing: silent when
# everything is there, through sudo when not root, and, for a user who is not
# root and has no sudo, the missing packages, the command for root and status 1.
# Usage: setup_test.sh SETUP
set -uo pipefail

setup="$1"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/kestu_setup_test.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# The fakes. dpkg-query says "installed" for every package but those in
# MISSING; id -u prints UID_NOW; sudo and apt-get log their arguments.
bin="$tmp/bin"
mkdir "$bin"
for tool in bash grep; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
cat >"$bin/dpkg-query" <<'FAKE'
#!/bin/bash
package="${!#}"
for m in $MISSING; do
  [ "$m" = "$package" ] && { echo "dpkg-query: no packages found matching $package" >&2; exit 1; }
done
printf 'install ok installed'
FAKE
cat >"$bin/id" <<'FAKE'
#!/bin/bash
echo "$UID_NOW"
FAKE
cat >"$bin/apt-get" <<'FAKE'
#!/bin/bash
echo "apt-get $*" >>"$CALLS"
FAKE
cat >"$bin/sudo" <<'FAKE'
#!/bin/bash
echo "sudo $*" >>"$CALLS"
FAKE
chmod +x "$bin"/*

# Runs setup with MISSING packages as user UID_NOW, sudo there or not; sets
# status, out, err and calls (what sudo and apt-get were asked, one a line).
run() {
  local missing="$1" uid="$2" with_sudo="$3"
  local path="$tmp/path"
  rm -rf "$path" "$tmp/calls"
  mkdir "$path"
  for f in "$bin"/*; do
    [ "$(basename "$f")" = sudo ] && [ "$with_sudo" = no ] && continue
    ln -s "$f" "$path/"
  done
  touch "$tmp/calls"
  PATH="$path" MISSING="$missing" UID_NOW="$uid" CALLS="$tmp/calls" "$bin/bash" "$setup" >"$tmp/out" 2>"$tmp/err"
  status=$?
  out="$(cat "$tmp/out")" err="$(cat "$tmp/err")" calls="$(cat "$tmp/calls")"
}

run "" 1000 no
[ "$status" -eq 0 ] || fail "everything there: status $status, not 0"
[ -z "$out$err$calls" ] || fail "everything there: said or ran something: $out$err$calls"

run "libsdl2-dev clang-tidy-14" 1000 no
[ "$status" -eq 1 ] || fail "no sudo: status $status, not 1"
[ -z "$out$calls" ] || fail "no sudo: installed or said on standard output: $out$calls"
expected="scripts/setup: missing: libsdl2-dev clang-tidy-14
scripts/setup: not root, and no sudo to become root; as root, run:
  apt-get update && apt-get install -y --no-install-recommends libsdl2-dev clang-tidy-14"
[ "$err" = "$expected" ] || fail "no sudo: standard error was
$err"

run "libsdl2-dev" 1000 yes
[ "$status" -eq 0 ] || fail "through sudo: status $status, not 0"
[ "$calls" = "sudo apt-get update -qq
sudo apt-get install -y -qq --no-install-recommends libsdl2-dev" ] || fail "through sudo: ran
$calls"

run "libsdl2-dev" 0 no
[ "$status" -eq 0 ] || fail "as root: status $status, not 0"
[ "$calls" = "apt-get update -qq
apt-get install -y -qq --no-install-recommends libsdl2-dev" ] || fail "as root: ran
$calls"

exit "$failed"
