#!/usr/bin/env bash
# The anonymous login page's start-up under two builds, each on a project
# database it made itself with init (so each gets its own journal mode):
# hyperfine runs both in turn, five rounds, and the script prints the
# medians and their ratio per round (a busy machine moves single rounds).
#
# Usage: bench/login_compare.sh <older cvswick> [newer cvswick]   (RUNS=n per round, default 1000)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
old=$(realpath -s "${1:?the older program}")
source bench/bench_lib.sh
bench_setup "${2:-build/cvswick}"
new=$bin
mkdir "$work/old" "$work/new"
[ "$(id -u)" -eq 0 ] && chown nobody "$work/old" "$work/new"
for side in old new; do
  (cd "$work/$side" && CVSWICK_SETUP_PASSWORD=bench-secret "${as_user[@]}" "${!side}" init "$work/$side" proj >/dev/null)
  echo "$side: ${!side} ($("${as_user[@]}" sqlite3 "$work/$side/proj.db" 'PRAGMA journal_mode;'))"
done
for round in 1 2 3 4 5; do
  (cd "$work" && "${as_user[@]}" "${cgi_env[@]}" QUERY_STRING= PATH_INFO=/proj/login \
     REQUEST_URI=/cgi-bin/cvswick/proj/login hyperfine -N --warmup 100 --runs "${RUNS:-1000}" \
     --export-json "$work/round$round.json" -n old "$old cgi $work/old" -n new "$new cgi $work/new" >/dev/null 2>&1)
done
python3 - "$work"/round*.json <<'PY'
import json, sys
for f in sorted(sys.argv[1:]):
    r = {x["command"]: x for x in json.load(open(f))["results"]}
    o, n = r["old"]["median"], r["new"]["median"]
    print(f"median old {o * 1e3:.3f} ms, new {n * 1e3:.3f} ms, new / old = {n / o:.3f}")
PY
