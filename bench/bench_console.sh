#!/usr/bin/env bash
# The configuration console, in two measurements:
#   1. hyperfine: the main window built over a data folder of 200 projects
#      (settings read, language loaded, plug-ins loaded, each project's
#      settings read from its database, the list filled), beside the same
#      over an empty data folder (target: 200 projects in at most 1 s);
#   2. the CPU time the shown, idle window uses in 10 s (its 500 ms service
#      status timer; target: nothing measurable).
# The projects are copies of one made by `cvswick init`, each with its own
# settings; the tools folder is a scratch one with build/dist's language
# files and plug-ins.
#
# Usage: bench/bench_console.sh [build dir] [hyperfine options...]
set -euo pipefail
. "$(dirname "$0")/bench_lib.sh"
build=$(realpath "${1:-build}")
shift || true
bench_setup "$build/cvswick"
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
open="$build/bench/console_open"
[ -x "$open" ] || { echo "build console_open first" >&2; exit 1; }

make_tools() {  # <folder> <number of projects>
  local tools=$1 n=$2
  mkdir -p "$tools/Database" "$tools/Plugin" "$tools/service"
  cp -r "$build/dist/Lang" "$tools/"
  cp "$build/dist/Plugin/"*.so "$tools/Plugin/" && chmod 755 "$tools/Plugin" "$tools/Plugin"/*.so
  printf '[Setup]\nDBPath=%s\nLangID=1033\n' "$tools/Database" > "$tools/CVSWickSvc.ini"
  [ "$n" -gt 0 ] || return 0
  [ "$(id -u)" -eq 0 ] && chown nobody "$tools/Database"
  (cd "$work" && CVSWICK_SETUP_PASSWORD=bench-secret "${as_user[@]}" "$bin" init "$tools/Database" seed >/dev/null)
  for i in $(seq 1 "$n"); do
    cp "$tools/Database/seed.db" "$tools/Database/proj$i.db"
    sqlite3 "$tools/Database/proj$i.db" "INSERT OR REPLACE INTO config VALUES('cvsroot','/srv/cvs/repo$i');
      INSERT OR REPLACE INTO config VALUES('scm','cvs'); INSERT OR REPLACE INTO config VALUES('module','mod$i');"
  done
  rm "$tools/Database/seed.db"
}

make_tools "$work/t200" 200
make_tools "$work/t0" 0
export CVSWICK_SERVICE_MANAGER=supervisor CVSWICK_SERVICE_DIR="$work/service" CVSWICK_REGISTRY="$work/none.ini"
"$open" "$work/t200" | grep -q '^rows 200$' || { echo "the list does not hold 200 rows" >&2; exit 1; }

hyperfine --warmup 2 -N "$@" \
  -n "200 projects" "$open $work/t200" \
  -n "no project" "$open $work/t0"

echo "Idle window, 10 s:"
"$open" "$work/t200" 10
