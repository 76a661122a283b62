#!/bin/bash
# Every program on one session, on loopback: the test game server with a
# description room and a scene room (four workers each) writing tick logs and
# metrics; the load bot against it (phases, churn, wander) appending its report
# lines to the same metrics file; a headless game client that logs in, plays
# and takes a shot; then the replay tool over each room's log with 1 and 4
# workers and a snapshot round trip, and the metrics tool over the metrics
# file, its figures checked against the server's summary line and the load
# bot's last report. Every program's status is checked; on failure the logs
# are printed. About a minute of wall time.
# Usage: end_to_end.sh TESTSERVER LOADBOT CLIENT REPLAY METRICS ROOM_FILE
set -u
server_bin=$1
loadbot_bin=$2
client_bin=$3
replay_bin=$4
metrics_bin=$5
room_file=$6
work=$(mktemp -d)
server_pid=
loadbot_pid=
failures=0
trap '[ -n "$loadbot_pid" ] && kill "$loadbot_pid" 2>/dev/null; [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
      rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

show_logs() {
  for f in "$work"/*.log "$work"/*.txt; do
    [ -f "$f" ] || continue
    echo "---- $(basename "$f")"
    tail -n 60 "$f"
  done
}

# ---- The server ---------------------------------------------------------------------------------

"$server_bin" --rooms 2 --room "$room_file" --scene pile --count 40 --workers 4 \
  --players 128 --tick-logs "$work/logs" --metrics "$work/metrics.jsonl" --seconds 110 > "$work/server.log" 2>&1 &
server_pid=$!
port=
for _ in $(seq 100); do
  port=$(awk '/^port /{print $2; exit}' "$work/server.log")
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  fail "the server did not start"
  show_logs
  exit 1
fi

# ---- The load bot and a game client beside it ---------------------------------------------------

cat > "$work/scenario.json" << 'EOF'
{"name": "system", "phases": [{"clients": 100, "sim": 2, "seconds": 15}, {"clients": 200, "sim": 3, "seconds": 25}],
 "churn": {"every_s": 5, "clients": 4}, "wander_s": [6, 12]}
EOF
timeout 100 "$loadbot_bin" --gateway "127.0.0.1:$port" --scenario "$work/scenario.json" --report "$work/metrics.jsonl" \
  --report-every 5 > "$work/loadbot.txt" 2> "$work/loadbot_err.txt" &
loadbot_pid=$!

sleep 5
mkdir -p "$work/xdg_data" "$work/xdg_config"
SDL_VIDEODRIVER=dummy XDG_DATA_HOME="$work/xdg_data" XDG_CONFIG_HOME="$work/xdg_config" \
  timeout 60 "$client_bin" --connect "127.0.0.1:$port" --character Tester --shot "$work/shot.bmp" \
  > "$work/client.txt" 2>&1
status=$?
[ "$status" = 0 ] || fail "client status $status"
grep -qx "saved $work/shot.bmp" "$work/client.txt" || fail "client: no shot saved"
[ "$(stat -c %s "$work/shot.bmp" 2> /dev/null)" = 3686522 ] || fail "client: the shot is not a 1280x720 BMP"

wait "$loadbot_pid"
status=$?
loadbot_pid=
[ "$status" = 0 ] || fail "load bot status $status"
verdict=$(grep '^done: ' "$work/loadbot.txt")
echo "$verdict"
echo "$verdict" | grep -q '^done: ok .*MISMATCHES=0 kicked=0 rejected_full=0 failed=0 stuck=0 datagrams_lost=0 sends_failed=0$' || fail "verdict"

# A signal ends the server: its files must be whole.
kill -INT "$server_pid"
wait "$server_pid"
status=$?
server_pid=
[ "$status" = 0 ] || fail "server status $status"
summary=$(grep '^summary ' "$work/server.log")
echo "$summary"
grep -q 'HASH_REPORT ok .*' "$work/server.log" || fail "no hash report matched"
grep -q 'HELLO device="windows sdl client' "$work/server.log" || fail "the game client never said HELLO"

# ---- Replay ---------------------------------------------------------------------------------------

for room in 1 2; do
  log=$work/logs/room$room.ksul
  # The last chunk of a closed log is the checkpoint of the room's last tick.
  last=$(python3 - "$log" << 'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
at, last = 56, None
while at < len(data):
    kind, length = struct.unpack_from("<BI", data, at)
    if kind == 2:
        last = "%d %016x" % struct.unpack_from("<QQ", data, at + 5)
    at += 5 + length
print(last)
EOF
)
  tick=${last% *}
  ticks=$(echo "$summary" | sed -n "s/.*room$room:\([0-9]*\).*/\1/p")
  [ "$tick" = "$ticks" ] || fail "room $room: last checkpoint at $tick, the server ran $ticks ticks"
  for workers in 1 4; do
    "$replay_bin" "$log" --verify --workers "$workers" > "$work/replay$room-$workers.txt" 2>&1
    status=$?
    [ "$status" = 0 ] || fail "room $room replay with $workers workers: status $status"
    grep -q "mismatches=0 final_tick=$tick final_hash=${last#* } " "$work/replay$room-$workers.txt" ||
      fail "room $room replay with $workers workers: not the server's last checkpoint $last"
  done
  "$replay_bin" "$log" --verify --snapshot-at $((tick / 2)) > "$work/snapshot$room.txt" 2>&1
  status=$?
  [ "$status" = 0 ] || fail "room $room snapshot replay: status $status"
  grep -q "^snapshot at tick $((tick / 2)): [0-9]* bytes, restored hash equal$" "$work/snapshot$room.txt" ||
    fail "room $room: the snapshot round trip"
done

# ---- Metrics --------------------------------------------------------------------------------------

"$metrics_bin" "$work/metrics.jsonl" > "$work/report.txt" 2>&1
status=$?
[ "$status" = 0 ] || fail "metrics status $status"
python3 - "$work/report.txt" "$work/metrics.jsonl" "$summary" << 'EOF' || fail "the metrics report disagrees"
import json, re, sys
report = open(sys.argv[1]).read()
lines = [json.loads(l) for l in open(sys.argv[2])]
summary = dict(kv.split("=") for kv in sys.argv[3].split()[1:])
ticks = dict(t.split(":") for t in summary["ticks"].split(","))
ok = True
def check(what, good):
    global ok
    if not good:
        print("metrics:", what)
        ok = False
check("unreadable lines", "unreadable" not in report)
host = re.search(r"^host .*?, (\d+) rooms, clients max (\d+)$", report, re.M)
check("host line", host and host.group(1) == "2" and int(host.group(2)) > 100)
check("host mismatches", re.search(r"MISMATCHES 0$", report, re.M))
rows = {m.group(1): m.groups() for m in re.finditer(r"^(room\d)\s+(\d+)\s+(\d+)\s+\d+\s+([\d.]+)/\s*([\d.]+)/\s*([\d.]+)", report, re.M)}
check("two rooms", sorted(rows) == ["room1", "room2"])
for name, (_, ticks_run, clients, med, p95, mx) in rows.items():
    check(name + " ticks", ticks_run == ticks[name])
    check(name + " step times", 0 < float(med) <= float(p95) <= float(mx) + 0.05)
rooms = re.search(r"^all rooms: .*MISMATCHES (\d+), .*joins (\d+) \(", report, re.M)
check("all rooms line", rooms is not None)
if rooms:
    check("room mismatches", rooms.group(1) == "0" and summary["mismatches"] == "0")
    check("joins against the server's summary", rooms.group(2) == summary["joins"])
bot = [l for l in lines if l["kind"] == "loadbot"]
check("load bot lines", bot and bot[-1]["final"] is True)
m = re.search(r"^load bot 'system': .* joins (\d+) .*MISMATCHES (\d+),", report, re.M)
check("load bot line", m is not None)
if m and bot:
    check("load bot joins", int(m.group(1)) == bot[-1]["joins"] and bot[-1]["joins"] <= int(summary["joins"]))
    check("load bot mismatches", m.group(2) == "0")
sys.exit(0 if ok else 1)
EOF

if [ "$failures" != 0 ]; then
  show_logs
  echo "end to end: $failures failures"
  exit 1
fi
echo "end to end ok"
