#!/usr/bin/env bash
# Load on the built-in server against the same program under a
# super-server: `cvswick server` and `socat TCP-LISTEN,fork EXEC:"cvswick
# http"` on loopback ports, wrk against robots.txt (a page that needs no
# database) at 8 and at 64 connections, then `server` again at 64
# connections while 100 idle connections (clients that connect and say
# nothing) are held open beside the load.  Reports requests per second,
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

# 100 connections that say nothing, held open during the next run.
python3 - "$sport" 100 "$work/idle.ready" <<'PY' &
import socket, sys, time
port, n, ready = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
held = [socket.create_connection(("127.0.0.1", port)) for _ in range(n)]
open(ready, "w").close()
time.sleep(3600)
PY
pids+=($!)
for _ in $(seq 100); do [ -e "$work/idle.ready" ] && break; sleep 0.05; done
run "server, 100 idle open" "$sport" 64

python3 - "$work" <<'PY'
import sys
w = sys.argv[1]
rps = lambda name, c: float(open(f"{w}/rps-{name}-{c}").read())
for c in (8, 64):
    print(f"server / socat at {c} connections = {rps('server', c) / rps('socat EXEC cvswick http', c):.2f}")
print(f"server with 100 idle open / without, at 64 = {rps('server, 100 idle open', 64) / rps('server', 64):.2f}")
PY
