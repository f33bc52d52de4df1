#!/usr/bin/env bash
# The check-in page and patch of a real CVS check-in touching 500 files
# (each shown with its difference, one rcsdiff per file) beside one touching
# 5 files, and `dir` of the 500-file directory, read from a repository made
# with cvs.
#
# Usage: bench/bench_checkin_cvs.sh [path to cvswick] [hyperfine options...]
# (each view of the 500-file check-in runs 500 rcsdiff; "--runs 3" gives a
# quick figure)
set -euo pipefail
. "$(dirname "$0")/bench_lib.sh"
. "$(dirname "$0")/bench_repo_lib.sh"
bench_setup "${1:-build/cvswick}"
shift || true

(cd "$work" && CVSWICK_SETUP_PASSWORD=bench-secret "${as_user[@]}" "$bin" init "$work" proj >/dev/null)

# The repository: wide/ with 500 files and narrow/ with 5, each added in
# one commit and then all changed in a second one.
(cd "$work" && "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$work" TZ=UTC LC_ALL=C CVSROOT="$work/cvsroot" sh -ec '
  cvs -Q init
  mkdir "$CVSROOT/mod" co
  cd co && cvs -Q co mod && cd mod
  mkdir wide narrow
  for i in $(seq 500); do printf "line one of %s\nline two\nline three\n" "$i" > wide/w$i.c; done
  for i in $(seq 5); do printf "line one of %s\nline two\nline three\n" "$i" > narrow/n$i.c; done
  cvs -Q add wide narrow
  cvs -Q add wide/*.c narrow/*.c
  cvs -Q commit -m "Add the files" wide narrow
  for f in wide/*.c; do printf "line one\nline 2\nline three\n" > "$f"; done
  cvs -Q commit -m "Change 500 files" wide
  for f in narrow/*.c; do printf "line one\nline 2\nline three\n" > "$f"; done
  cvs -Q commit -m "Change 5 files" narrow
')
sqlite3 "$work/proj.db" "UPDATE config SET value='$work/cvsroot' WHERE name='cvsroot';"
[ "$(id -u)" -eq 0 ] && chown nobody "$work/proj.db"

repo_login

sh -c "$(page dir 'd=mod')" >/dev/null   # the import
wide=$(sqlite3 "$work/proj.db" "SELECT cn FROM chng WHERE message='Change 500 files';")
narrow=$(sqlite3 "$work/proj.db" "SELECT cn FROM chng WHERE message='Change 5 files';")
n=$(sh -c "$(page chngview "cn=$wide")" | grep -c '^+line 2' || true)
[ "$n" -eq 500 ] || { echo "check-in $wide shows $n differences, not 500" >&2; exit 1; }

hyperfine --warmup 2 "$@" \
  -n "chngview 5 files" "$(page chngview "cn=$narrow") >/dev/null" \
  -n "chngview 500 files" "$(page chngview "cn=$wide") >/dev/null" \
  -n "patchset 500 files" "$(page patchset "cn=$wide") >/dev/null" \
  -n "dir 500 files" "$(page dir 'd=mod/wide') >/dev/null"
