#!/usr/bin/env bash
# The CVS history import on a generated repository: 2,000 files in 40
# directories and 10,000 commits of one file each (5 revisions per file,
# one minute apart, 7 users, each commit its own message), made with the
# RCS tools (ci) and described by a CVSROOT/history written alongside.
#
# Measures, with hyperfine:
#   1. the first import: `cvswick update` on a fresh project database;
#   2. rlog alone: one rlog per file over the same time range, as the
#      import runs it;
#   3. an incremental import after one more commit.
# and prints check-ins per second of the first import.
#
# Usage: bench/cvs_import.sh [path to cvswick] [hyperfine options...]
# The generated repository is kept in $CW_BENCH_CVS (default
# /tmp/cwbench-cvs) and reused by later runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(readlink -f "${1:-build/cvswick}")
shift || true
[ -x "$bin" ] || { echo "no program at $bin (build it first)" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
command -v ci >/dev/null || { echo "the RCS tools are not installed" >&2; exit 1; }

gen=${CW_BENCH_CVS:-/tmp/cwbench-cvs}
files=2000
commits=10000
base=1600000000

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  # The program refuses the superuser.
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi

if [ ! -f "$gen/done" ]; then
  echo "generating $files files and $commits commits in $gen ..." >&2
  rm -rf "$gen"
  mkdir -p "$gen/root/CVSROOT" "$gen/scripts"
  python3 - "$gen" "$files" "$commits" "$base" <<'EOF'
import sys, time
gen, nfiles, ncommits, base = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
users = ["ann", "bob", "cat", "dan", "eve", "fay", "gus"]
scripts = {}
hist = []
for k in range(ncommits):
    f = k % nfiles
    rev = k // nfiles + 1
    d = "bench/d%02d" % (f % 40)
    name = "f%04d.c" % f
    t = base + 60 * k
    date = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(t))
    user = users[k % len(users)]
    msg = "change %d of %s, see #%d" % (rev, name, k % 50 + 1)
    lines = "\n".join("line %d of revision %d" % (i, rev) for i in range(20 + rev))
    s = scripts.setdefault(d, ["set -e", "mkdir -p root/%s w/%s" % (d, d)])
    s.append("printf '%%s\\n' '%s' > w/%s/%s" % (lines, d, name))
    s.append("ci -q -l -f '-d%s' -w%s '-m%s' -t-generated w/%s/%s root/%s/%s,v" % (date, user, msg, d, name, d, name))
    hist.append("%s%08x|%s|/home/%s/work|%s|1.%d|%s" % ("A" if rev == 1 else "M", t, user, user, d, rev, name))
for d, s in scripts.items():
    open("%s/scripts/%s.sh" % (gen, d.replace("/", "_")), "w").write("\n".join(s) + "\n")
open("%s/root/CVSROOT/history" % gen, "w").write("\n".join(hist) + "\n")
EOF
  (cd "$gen" && ls scripts/*.sh | xargs -P 4 -n 1 sh)
  rm -rf "$gen/w"
  chmod -R a+rX "$gen"
  touch "$gen/done"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp -R "$gen/root" "$work/root"
[ "$(id -u)" -eq 0 ] && chown -R nobody "$work"
CVSWICK_SETUP_PASSWORD=bench "${as_user[@]}" "$bin" init "$work" bench >/dev/null
sqlite3 "$work/bench.db" "UPDATE config SET value='$work/root' WHERE name='cvsroot';"
cp "$work/bench.db" "$work/empty.db"

echo "== first import ($commits commits) and rlog alone over the same files"
low=$(date -u -d @$((base - 3600)) '+%Y-%m-%d %H:%M:%S')
high=$(date -u -d @$((base + 60 * (commits - 1) + 3600)) '+%Y-%m-%d %H:%M:%S')
find "$work/root/bench" -name '*,v' | sort > "$work/files"
hyperfine -N --runs 3 "$@" \
  --prepare "cp $work/empty.db $work/bench.db" \
  -n "first import" "${as_user[*]} $bin update $work bench" \
  -n "rlog alone" "sh -c 'while read -r f; do rlog \"-d$low<=$high\" \"\$f\"; done < $work/files > /dev/null'"

cp "$work/empty.db" "$work/bench.db"
start=$(date +%s.%N)
"${as_user[@]}" "$bin" update "$work" bench
end=$(date +%s.%N)
n=$(sqlite3 "$work/bench.db" "SELECT count(*) FROM chng WHERE milestone=0;")
r=$(sqlite3 "$work/bench.db" "SELECT count(*) FROM filechng;")
echo "first import: $n check-ins, $r file revisions in $(echo "$end - $start" | bc) s:" \
     "$(echo "$n / ($end - $start)" | bc) check-ins per second"

echo "== incremental import after one more commit"
cp "$work/bench.db" "$work/imported.db"
cp "$work/root/CVSROOT/history" "$work/history.before"
t=$((base + 60 * commits))
(cd "$work" && mkdir -p w && printf 'one more\n' > w/f0000.c &&
 ci -q -l -f "-d$(date -u -d @$t '+%Y-%m-%d %H:%M:%S')" -wann '-mone more commit' w/f0000.c root/bench/d00/f0000.c,v &&
 printf 'M%08x|ann|/home/ann/work|bench/d00|1.6|f0000.c\n' "$t" >> root/CVSROOT/history)
[ "$(id -u)" -eq 0 ] && chown -R nobody "$work"
hyperfine -N --warmup 1 --min-runs 10 "$@" \
  --prepare "cp $work/imported.db $work/bench.db" \
  -n "incremental import" "${as_user[*]} $bin update $work bench"
echo "== nothing new (one stat of the history file)"
hyperfine -N --warmup 3 --min-runs 30 "$@" -n "nothing new" "${as_user[*]} $bin update $work bench"
