#!/usr/bin/env bash
# The service CVSWickSvc, run from a copy of the tools folder under the
# project's supervisor:
#   - service start to the first page answered (the start includes the
#     service's one-second check that the web server still runs),
#   - stop to no process left,
#   - the backup of a large project database (default 200 MB) beside
#     `sqlite3 DB ".backup COPY"`, in one hyperfine run,
#   - the same backups while 8 clients file tickets through the service's
#     `cvswick server`; every reply that is not the redirect after a new
#     ticket is counted.
#
# Usage: bench/bench_service.sh [tools folder (build/dist)] [database MB] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
dist=$(readlink -f "${1:-build/dist}")
mb=${2:-200}
runs=${3:-10}
for tool in hyperfine curl sqlite3 python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
[ "$(id -u)" -eq 0 ] || { echo "run as root: the service runs the web program as nobody" >&2; exit 1; }
[ -x "$dist/CVSWickSvc" ] || { echo "no CVSWickSvc in $dist (build it first)" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
tools="$work/tools"
mkdir -p "$tools/Database"
cp "$dist/CVSWickSvc" "$dist/cvswick" "$dist/cvswick_chs" "$tools/"
chown nobody:nogroup "$tools/Database"
as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf '[Setup]\nPort=%s\nRunAs=nobody\n[Backup]\nBackupCount=2\nLastBackupDate=2000-01-01\n' "$port" > "$tools/CVSWickSvc.ini"
export CVSWICK_SERVICE_MANAGER=supervisor CVSWICK_SERVICE_DIR="$work/state"
svc="$tools/CVSWickSvc"
url="http://127.0.0.1:$port"

writers=()
cleanup() {
  touch "$work/stop" 2>/dev/null || true
  for p in "${writers[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  "$svc" stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

db="$tools/Database/proj.db"
(cd "$tools/Database" && CVSWICK_SETUP_PASSWORD=bench-secret "${as_user[@]}" "$tools/cvswick" init "$tools/Database" proj >/dev/null)
# About 1.4 KB per ticket.
n=$((mb * 1024 * 1024 / 1400))
echo "Filling $db with $n tickets (about $mb MB)..."
"${as_user[@]}" sqlite3 "$db" <<SQL
INSERT INTO user(id,name,capabilities) VALUES('anonymous','Visitor','nr');
BEGIN;
WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<$n)
INSERT INTO ticket(tn,type,status,origtime,changetime,version,assignedto,severity,priority,subsystem,owner,title,description)
SELECT x, 'code', 'new', 1000000000+x, 1000000000+x, '1.0', 'setup', 1, 1, 'Unknown', 'anonymous',
       'Ticket number ' || x, hex(randomblob(500))
FROM c;
COMMIT;
SQL
ls -l "$db"

"$svc" install >/dev/null
echo
echo "== start to the first page, stop to no process left"
hyperfine --runs "$runs" --export-markdown "$work/start.md" \
  --prepare "'$svc' stop >/dev/null 2>&1 || true" \
  -n "start + first page" "'$svc' start >/dev/null && curl -sf -o /dev/null '$url/proj/about'"
hyperfine --runs "$runs" \
  --prepare "'$svc' start >/dev/null 2>&1 || true" \
  -n "stop, no process left" \
  "'$svc' stop >/dev/null && test -z \"\$(pgrep -f -- '$tools/[c]vswick_chs server')\""

echo
echo "== backup of the project database beside sqlite3 .backup"
hyperfine --runs "$runs" --warmup 1 \
  -n "CVSWickSvc backup" "'$svc' backup" \
  --prepare "rm -f '$work/copy.db'" \
  -n "sqlite3 .backup" "sqlite3 -cmd '.timeout 10000' '$db' \".backup '$work/copy.db'\""

echo
echo "== the same while 8 clients file tickets through the service"
"$svc" start >/dev/null
rm -f "$work/stop"
writer() {
  local i=0 code
  while [ -d "$work" ] && [ ! -e "$work/stop" ]; do
    i=$((i + 1))
    code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 30 \
           --data "t=Load+$1+$i&d=written+while+backing+up&c=c&submit=1" "$url/proj/tktnew" || echo fail)
    echo "$code" >> "$work/codes.$1"
  done
}
for w in 1 2 3 4 5 6 7 8; do
  writer "$w" &
  writers+=($!)
done
sleep 1
# sqlite3's own .backup copies in steps and may give up while the writers
# keep the database busy: its failures are shown, not fatal.
hyperfine --runs "$runs" --ignore-failure \
  -n "CVSWickSvc backup (8 writers)" "'$svc' backup" \
  --prepare "rm -f '$work/copy.db'" \
  -n "sqlite3 .backup (8 writers)" "sqlite3 -cmd '.timeout 10000' '$db' \".backup '$work/copy.db'\""
echo "one more sqlite3 .backup under the writers:"
sqlite3 -cmd '.timeout 10000' "$db" ".backup '$work/copy.db'" && echo "ok" || echo "failed (exit status $?)"
failed=0
for i in 1 2 3 4 5; do "$svc" backup >/dev/null || failed=$((failed + 1)); done
echo "CVSWickSvc backup under the writers: $failed of 5 failed"
touch "$work/stop"
wait "${writers[@]}"
writers=()
total=$(cat "$work"/codes.* | wc -l)
refused=$(cat "$work"/codes.* | grep -vc '^302$' || true)
echo "tickets filed during the backups: $total requests, $refused answered with anything but the redirect"
cat "$work"/codes.* | sort | uniq -c
"${as_user[@]}" sqlite3 "$tools/Database/proj.db.001" 'PRAGMA integrity_check;' 2>/dev/null ||
  sqlite3 "$tools/Database/proj.db.001" 'PRAGMA integrity_check;'
