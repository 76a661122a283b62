#!/bin/bash
# The load bot against the kestu_testserver program on loopback: a run with
# phases, churn and wander that ends "done: ok", a run that loses a fifth of
# the records, the server's fault switches that must fail the run, and a
# gateway whose key the bot does not know.
# Usage: acceptance.sh TESTSERVER LOADBOT [full]
# "full" runs the 50 s scenario of 50 + 2 then 150 + 5 clients over 4 rooms
# of 128 (and its variants) instead of the short one.
set -u
server_bin=$1
loadbot_bin=$2
full=${3:-}
work=$(mktemp -d)
server_pid=
failures=0
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Starts the server with the given switches; sets port and server_pid.
start_server() {
  # Emptied here, not by the background server's own redirection: on a loaded
  # machine that can come after the first read below, which then takes the
  # previous server's port.
  : > "$work/server.log"
  "$server_bin" --rooms 4 --players 128 --workers 4 --seconds 200 "$@" >> "$work/server.log" 2>&1 &
  server_pid=$!
  port=
  for _ in $(seq 100); do
    port=$(awk '/^port /{print $2; exit}' "$work/server.log")
    [ -n "$port" ] && break
    sleep 0.1
  done
  key=$(awk '/^key /{print $2; exit}' "$work/server.log")
  [ -n "$port" ] || fail "server $* did not start"
}

stop_server() {
  kill "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  server_pid=
}

# Runs the bot; sets status and leaves its output in out.txt and err.txt.
run_bot() {
  timeout 150 "$loadbot_bin" --gateway "127.0.0.1:$port" "$@" > "$work/out.txt" 2> "$work/err.txt"
  status=$?
}

verdict() { grep '^done: ' "$work/out.txt"; }

if [ "$full" = full ]; then
  cat > "$work/s.json" << 'EOF'
{"name": "acceptance", "phases": [{"clients": 50, "sim": 2, "seconds": 20}, {"clients": 150, "sim": 5, "seconds": 30}],
 "churn": {"every_s": 10, "clients": 5}, "wander_s": [5, 10]}
EOF
  cat > "$work/plain.json" << 'EOF'
{"name": "plain", "phases": [{"clients": 50, "sim": 2, "seconds": 20}, {"clients": 150, "sim": 5, "seconds": 30}]}
EOF
  low=140
  high=150
else
  cat > "$work/s.json" << 'EOF'
{"name": "short", "phases": [{"clients": 20, "sim": 1, "seconds": 6}, {"clients": 40, "sim": 2, "seconds": 8}],
 "churn": {"every_s": 3, "clients": 2}, "wander_s": [2, 4]}
EOF
  cat > "$work/plain.json" << 'EOF'
{"name": "plain", "phases": [{"clients": 20, "sim": 1, "seconds": 6}, {"clients": 40, "sim": 2, "seconds": 8}]}
EOF
  low=30
  high=40
fi

# The run with churn and wander.
start_server
run_bot --scenario "$work/s.json" --report "$work/r.jsonl" --report-every 5
stop_server
v=$(verdict)
echo "$v"
[ "$status" = 0 ] || fail "status $status"
grep -qx "  character names lb1tN (thin) and lb1sN (simulating); a second load bot against the same server needs its own --seed or --name-prefix" \
  "$work/out.txt" || fail "names line"
playing=$(echo "$v" | sed -n 's/.*: \([0-9]*\) thin playing at the end.*/\1/p')
[ -n "$playing" ] && [ "$playing" -ge "$low" ] && [ "$playing" -le "$high" ] || fail "playing $playing"
echo "$v" | grep -q 'MISMATCHES=0 kicked=0 rejected_full=0 failed=0 stuck=0 datagrams_lost=0 sends_failed=0$' || fail "verdict $v"
checks=$(echo "$v" | sed -n 's/.*sim_hash_checks=\([0-9]*\).*/\1/p')
[ "${checks:-0}" -gt 0 ] || fail "no hash checks"
python3 - "$work/r.jsonl" << 'EOF' || fail "report lines"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
keys = ["kind", "t", "up_s", "final", "scenario", "phase", "clients", "thin", "sim", "playing", "syncing", "stuck",
        "joins", "join_ms", "rtt_ms", "bytes_in", "bytes_out", "in_bytes_per_s", "out_bytes_per_s", "hash_echoes",
        "sim_hash_checks", "hash_mismatches", "resyncs", "transfers", "transfers_denied", "resumes", "nacks",
        "reconnects", "churned", "kicked", "rejected_full", "failed", "datagrams_lost", "sends_failed"]
assert all(list(l) == keys for l in lines), "member order"
assert lines[-1]["final"] is True and not any(l["final"] for l in lines[:-1]), "final"
assert lines[-1]["transfers"] > 0 and lines[-1]["churned"] > 0, "transfers and churn"
EOF

# Without churn and wander every thin client plays at the end.
start_server
run_bot --scenario "$work/plain.json"
stop_server
verdict
echo "$(verdict)" | grep -q ": $high thin playing at the end" || fail "plain run"
[ "$status" = 0 ] || fail "plain status $status"

# Under impairment.
start_server
run_bot --scenario "$work/plain.json" --emulate 30:10:20 --report "$work/e.jsonl"
stop_server
verdict
[ "$status" = 0 ] || fail "emulated status $status"
python3 -c 'import json,sys; l=[json.loads(x) for x in open(sys.argv[1])][-1]; sys.exit(0 if l["rtt_ms"]["med"] > 50 else 1)' \
  "$work/e.jsonl" || fail "emulated rtt"

# A fifth of the records lost: every lost record is asked for again, the one
# holding a client's join too, so every client plays at the end.
start_server --drop-records 200
run_bot --clients 8 --sim 1 --duration 12
stop_server
verdict
[ "$status" = 0 ] || fail "lossy status $status"
verdict | grep -q '^done: ok after [0-9]* s: 8 thin playing at the end, 9 joins, .* stuck=0 datagrams_lost=0 sends_failed=0$' || fail "lossy verdict"

# Switches that must fail the run.
for switch in "--wrong-hash:MISMATCHES=[1-9]" "--kick 1:kicked=[1-9]" "--refuse 2:failed=[1-9]"; do
  args=${switch%%:*}
  expect=${switch#*:}
  # shellcheck disable=SC2086
  start_server $args
  run_bot --clients 10 --sim 2 --duration 8
  stop_server
  verdict
  [ "$status" = 1 ] || fail "$args status $status"
  verdict | grep -q "^done: FAILED .*$expect" || fail "$args verdict"
done

# A gateway with a key the bot does not know never answers.
start_server --key generate
run_bot --clients 5 --duration 5
stop_server
[ "$status" = 1 ] || fail "unknown key status $status"
grep -qx "kestu_loadbot: gateway 127.0.0.1:$port did not answer the directory query" "$work/err.txt" || fail "unknown key message"

# A server started with another development key answers a bot given the same
# text, and says nothing to one without it, which then names the option.
text="acceptance development key: fifty-four characters long"
start_server --development-key "$text"
run_bot --clients 2 --duration 3
[ "$status" = 1 ] || fail "other development key status $status"
grep -qx "a server started with another --development-key does not answer: give the load bot the same text" \
  "$work/err.txt" || fail "development key hint"
run_bot --clients 2 --duration 3 --development-key "$text"
[ "$status" = 0 ] || fail "same development key status $status"
verdict | grep -q '^done: ok after 3 s: 2 thin playing at the end, 2 joins,' || fail "same development key verdict"
stop_server

# Its own output never holds it: a report FIFO nobody opens, a report read
# through a pipe, and standard output on a pipe that was full before the run.
start_server
mkfifo "$work/unread.fifo"
run_bot --clients 2 --duration 3 --report "$work/unread.fifo" --report-every 1
[ "$status" = 0 ] || fail "unread report status $status"
verdict | grep -q '^done: ok after 3 s: ' || fail "unread report verdict"
grep -q "^kestu_loadbot: warning: $work/unread.fifo takes no report line now" "$work/err.txt" || fail "unread report warning"
mkfifo "$work/read.fifo"
cat "$work/read.fifo" > "$work/read.jsonl" &
reader=$!
run_bot --clients 2 --duration 3 --report "$work/read.fifo" --report-every 1
wait "$reader"
[ "$status" = 0 ] || fail "read report status $status"
python3 -c 'import json,sys; l=[json.loads(x) for x in open(sys.argv[1])]; sys.exit(0 if len(l) >= 3 and l[-1]["final"] else 1)' \
  "$work/read.jsonl" || fail "read report lines"
python3 - "$loadbot_bin" "$port" << 'EOF' || fail "full standard output"
import os, subprocess, sys, time
r, w = os.pipe()
os.set_blocking(w, False)
try:
    while True:
        os.write(w, b"x" * 4096)
except BlockingIOError:
    pass
os.set_blocking(w, True)
start = time.monotonic()
bot = subprocess.run([sys.argv[1], "--gateway", "127.0.0.1:" + sys.argv[2], "--clients", "2", "--duration", "3"],
                     stdout=w, stderr=subprocess.PIPE, timeout=60)
took = time.monotonic() - start
err = bot.stderr.decode()
print("full standard output: status %d after %.1f s" % (bot.returncode, took))
sys.exit(0 if bot.returncode == 0 and took < 10 and "lines of standard output dropped" in err else 1)
EOF
stop_server

[ "$failures" = 0 ] && echo "acceptance ok"
exit "$failures"
