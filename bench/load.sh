#!/usr/bin/env bash
# Load on the built-in server: `cvswick server` on a loopback port, wrk
# against robots.txt (a page that needs no database), reporting requests
# per second and latency percentiles (the 99th among them).  Every
# connection is a fork of the listener, as in production.
#
# Usage: bench/load.sh [path to cvswick] [seconds] [connections]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(readlink -f "${1:-build/cvswick}")
secs=${2:-10}
conns=${3:-2}
[ -x "$bin" ] || { echo "no program at $bin (build it first)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$work"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

# The server gets its own process group, so that it and its children end
# together whatever happens here.
setsid "${as_user[@]}" "$bin" server "$port" "$work" </dev/null >/dev/null 2>&1 &
server=$!
cleanup() { kill -KILL -- "-$server" 2>/dev/null || kill -KILL "$server" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/robots.txt" && break
  sleep 0.05
done
curl -s -f "http://127.0.0.1:$port/proj/robots.txt" | grep -q 'Disallow' || { echo "server does not answer" >&2; exit 1; }

echo "== wrk: $conns connections, $secs s, GET /proj/robots.txt"
wrk --latency -t "$conns" -c "$conns" -d "${secs}s" "http://127.0.0.1:$port/proj/robots.txt"
