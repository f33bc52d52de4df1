#!/usr/bin/env bash
# Writers beside a long report, through `cvswick server`: one visitor with
# the right to write reports views a report that reads until its one-minute
# budget stops it, while 8 writers post new tickets for DURATION seconds
# (default 50).  Prints how many posts were acknowledged, how many failed
# and how many acknowledged tickets are missing from the database; with the
# write-ahead log the last two are 0.  Run it against an older build to see
# the difference.
#
# Usage: bench/wal_writers.sh [path to cvswick]   (DURATION=seconds to change the run)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/bench_lib.sh
bench_setup "${1:-build/cvswick}"
shift || true
command -v curl >/dev/null || { echo "curl is not installed" >&2; exit 1; }
duration=${DURATION:-50}
writers=8

(cd "$work" && CVSWICK_SETUP_PASSWORD=bench-secret "${as_user[@]}" "$bin" init "$work" proj >/dev/null)
# Anonymous visitors may file tickets; a report that reads without end
# (a cross join of the enumerations, 13^10 rows).
"${as_user[@]}" sqlite3 "$work/proj.db" \
  "INSERT INTO user(id,name,capabilities) VALUES('anonymous','Anonymous','nr');
   INSERT INTO reportfmt(title,sqlcode) VALUES('Endless',
     'SELECT count(*) FROM enums a, enums b, enums c, enums d, enums e, enums f, enums g, enums h, enums i, enums j');"
rn=$("${as_user[@]}" sqlite3 "$work/proj.db" "SELECT max(rn) FROM reportfmt;")
echo "journal mode: $("${as_user[@]}" sqlite3 "$work/proj.db" 'PRAGMA journal_mode;')"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"${as_user[@]}" "$bin" server "$port" "$work" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
base="http://127.0.0.1:$port/proj"
for _ in $(seq 100); do curl -s -o /dev/null "$base/index" && break; sleep 0.1; done

# The report viewer logs in as setup (who may write reports: the minute).
curl -s -o /dev/null -c "$work/jar" -d 'u=setup&p=bench-secret&in=Login' "$base/login"
(curl -s -o "$work/report.html" -w '%{http_code} %{time_total}\n' -b "$work/jar" \
   "$base/rptview?rn=$rn" > "$work/report.txt") &
report=$!
sleep 1

start=$(date +%s)
pids=()
for w in $(seq "$writers"); do
  (
    n=0
    while [ $(( $(date +%s) - start )) -lt "$duration" ]; do
      n=$((n + 1))
      code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 30 \
               -d "t=Writer+$w+post+$n&d=Text&c=bench&submit=Submit" "$base/tktnew")
      echo "$code Writer $w post $n"
    done > "$work/writer$w.txt"
  ) &
  pids+=($!)
done
wait "${pids[@]}"
wait "$report" || true

acked=$(cat "$work"/writer*.txt | grep -c '^302 ' || true)
failed=$(cat "$work"/writer*.txt | grep -vc '^302 ' || true)
stored=$("${as_user[@]}" sqlite3 "$work/proj.db" "SELECT count(*) FROM ticket;")
# Every acknowledged title, looked up in one run of sqlite3.
{
  echo "CREATE TEMP TABLE acked(title text); BEGIN;"
  cat "$work"/writer*.txt | sed -n "s/^302 \(.*\)$/INSERT INTO acked VALUES('\1');/p"
  echo "COMMIT; SELECT count(*) FROM acked WHERE title NOT IN (SELECT title FROM ticket);"
} > "$work/check.sql"
missing=$("${as_user[@]}" sqlite3 "$work/proj.db" < "$work/check.sql")
echo "report: $(cat "$work/report.txt") ($(grep -o 'ran for more than [0-9]* seconds' "$work/report.html" || echo 'finished'))"
echo "writers: $writers for ${duration}s; posts acknowledged: $acked; failed: $failed; tickets stored: $stored;" \
     "acknowledged but missing: $missing"
