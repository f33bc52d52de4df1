#!/usr/bin/env bash
# Load on the built-in server against the same program under a
# super-server: `cvswick server` and `socat TCP-LISTEN,fork EXEC:"cvswick
# http"` on loopback ports, wrk against robots.txt (a page that needs no
# database) at 8 and at 64 connections, then `server` again at 8 and 64
# connections while 1,000 connections (HELD=n for another number) are held
# open beside the load: half say nothing, half trickle an unfinished head.  Reports requests per second,
# time-outs and the 99th latency percentile of each run, and the ratio of
# server to socat.
#
# Usage: bench/load.sh [path to cvswick] [seconds per run]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(readlink -f "${1:-build/cvswick}")
secs=${2:-10}
[ -x "$bin" ] || { echo "no program at $bin (build it first)" >&2; exit 1; }
for tool in wrk socat python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
chmod 755 "$work"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$work"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
sport=$(free_port)
xport=$(free_port)

# Each server gets its own process group, so that it and its children end
# together whatever happens here.
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL -- "-$p" 2>/dev/null || kill -KILL "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
setsid "${as_user[@]}" "$bin" server "$sport" "$work" </dev/null >/dev/null 2>&1 &
pids+=($!)
setsid "${as_user[@]}" socat "TCP-LISTEN:$xport,bind=127.0.0.1,reuseaddr,fork,backlog=4096" \
  "EXEC:$bin http $work" </dev/null >/dev/null 2>&1 &
pids+=($!)

for port in "$sport" "$xport"; do
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/robots.txt" && break
    sleep 0.05
  done
  curl -s -f "http://127.0.0.1:$port/proj/robots.txt" | grep -q 'Disallow' ||
    { echo "nothing answers on port $port" >&2; exit 1; }
done

# One wrk run; prints "<requests/s> <time-outs> <p99>" and keeps the report.
run() {
  local name=$1 port=$2 conns=$3
  local out="$work/wrk-$name-$conns.txt"
  wrk --latency -t 2 -c "$conns" -d "${secs}s" --timeout 5s "http://127.0.0.1:$port/proj/robots.txt" >"$out"
  local rps timeouts p99
  rps=$(awk '/^Requests\/sec:/ {print $2}' "$out")
  timeouts=$(sed -n 's/.*timeout \([0-9]*\).*/\1/p' "$out")
  p99=$(awk '$1 == "99%" {print $2}' "$out")
  printf '%-26s %4d conns  %10s req/s  %4s time-outs  p99 %s\n' "$name" "$conns" "$rps" "${timeouts:-0}" "$p99"
  echo "$rps" >"$work/rps-$name-$conns"
}

echo "== wrk -t2, ${secs} s per run, GET /proj/robots.txt"
for conns in 8 64; do
  run "server" "$sport" "$conns"
  run "socat EXEC cvswick http" "$xport" "$conns"
done

# 1,000 connections held open during the next runs: half say nothing, half
# send a request head one byte a second and never finish it (more than the
# listener's cap of children either way).  The holder ends by itself after
# the runs' time plus a margin, and sends only to loopback.
held=${HELD:-1000}
python3 - "$sport" "$held" "$work/held.ready" "$((secs * 2 + 20))" <<'PY' &
import resource, socket, sys, time
port, n, ready, life = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], float(sys.argv[4])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
held = [socket.create_connection(("127.0.0.1", port)) for _ in range(n)]
trickling = held[: n // 2]
head = b"GET /proj/robots.txt HTTP/1.0\r\nX-Slow: " + b"x" * 4096
open(ready, "w").close()
start = time.monotonic()
at = 0
while time.monotonic() - start < life and at < len(head):
    for s in trickling:
        try:
            s.send(head[at:at + 1])
        except OSError:
            pass
    at += 1
    time.sleep(1)
PY
holder=$!
pids+=($holder)
for _ in $(seq 400); do [ -e "$work/held.ready" ] && break; sleep 0.05; done
[ -e "$work/held.ready" ] || { echo "could not hold $held connections" >&2; exit 1; }
run "server, $held held open" "$sport" 8
run "server, $held held open" "$sport" 64
# The same runs again once they are released: the loopback's state after
# so many short connections (TIME_WAIT) slows later runs by itself, so the
# fair comparison is with the runs right after.
kill "$holder" 2>/dev/null || true
sleep 1
run "server, released" "$sport" 8
run "server, released" "$sport" 64

python3 - "$work" "$held" <<'PY'
import sys
w = sys.argv[1]
rps = lambda name, c: float(open(f"{w}/rps-{name}-{c}").read())
for c in (8, 64):
    print(f"server / socat at {c} connections = {rps('server', c) / rps('socat EXEC cvswick http', c):.2f}")
held = sys.argv[2]
for c in (8, 64):
    print(f"server with {held} held open / released right after, at {c} = "
          f"{rps(f'server, {held} held open', c) / rps('server, released', c):.2f}")
PY
