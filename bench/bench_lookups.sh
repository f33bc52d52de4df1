#!/usr/bin/env bash
# The pages whose cost came from per-row lookups, a repository tool started
# on every repository page and the reply's hash, measured for two builds in
# one run: the previous program (built from the commit before the change)
# and the current one.
#   bench/bench_lookups.sh PREVIOUS_BIN CURRENT_BIN [hyperfine options...]
# Each program imports its own copy of a generated Git history (10,000
# commits over 2,000 files, one every ten minutes, bench/gen_git_history.py).
# Pages:
#   - the timeline of 31 days (about 4,400 rows), of two days (about 290
#     rows) and of one directory's changes over 31 days (about 300 rows),
#     anonymous reader with o, r, j;
#   - an empty timeline (a range before the history) and a one-file
#     check-in page, beside the login page;
#   - a wiki page of about 200 KB;
#   - `cvswick testcgi` in the same run, the floor of every request;
#   - with wrk (when installed), `server` answering the two-day timeline at
#     8 and 64 connections.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
[ $# -ge 2 ] || { echo "usage: $0 PREVIOUS_BIN CURRENT_BIN [hyperfine options]" >&2; exit 2; }
prev=$(realpath -s "$1")
bench_setup "$2"
cur=$bin
shift 2

git init -q --bare "$work/repo.git"
python3 "$here/gen_git_history.py" 10000 2000 600 | git --git-dir="$work/repo.git" fast-import --done --quiet
chmod -R a+rX "$work/repo.git"

# setup <name> <program>: a project of that program with the history imported
setup() {
  local name=$1 program=$2 link="$work/$1-bin/gitwick"
  mkdir -p "$work/$name-bin"
  ln -s "$program" "$link"
  (cd "$work" && CVSWICK_SETUP_PASSWORD=bench-secret "${as_user[@]}" "$link" init "$work" "$name" >/dev/null)
  "${as_user[@]}" sqlite3 "$work/$name.db" <<SQL
UPDATE config SET value='$work/repo.git' WHERE name='cvsroot';
INSERT OR REPLACE INTO user(id,name,capabilities) VALUES('anonymous','Anonymous','ojr');
INSERT INTO wiki(name,invtime,locked,who,ipaddr,text) VALUES('Author 3', -1600000000, 0, 'setup', '', 'Home page');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1520)
INSERT INTO wiki(name,invtime,locked,who,ipaddr,text)
  SELECT 'LargePage', -1600000000, 0, 'setup', '',
         group_concat('Paragraph ' || i || ' mentions WikiIndex, ticket #' || (i%50+1) ||
                      ', *bold* and _italic_ words and a link http://example.org/' || i || '.' || char(10) ||
                      '|cell ' || i || '|another cell|' || char(10) || char(10), '')
  FROM n;
SQL
  "${as_user[@]}" env -i PATH=/usr/bin:/bin "$link" update "$work" "$name" >/dev/null
}
setup prev "$prev"
setup cur "$cur"

# page <project> <page> <query>: the command of one CGI request
page() {
  echo "cd $work && ${as_user[*]} ${cgi_env[*]} PATH_INFO=/$1/$2 REQUEST_URI=/cgi-bin/cvswick/$1/$2 QUERY_STRING='$3' $work/$1-bin/gitwick cgi $work"
}
# The history runs from 2020-09-13 12:36 UTC for about 69 days; "d=N"
# shows the day of "e" and the N days before it.
wide="e=2020-11-01&d=30"
narrow="e=2020-11-01&d=1"
prefix="e=2020-11-01&d=30&px=src/d07"
empty="e=2019-01-01&d=2"
cn=$("${as_user[@]}" sqlite3 "$work/cur.db" "SELECT cn FROM filechng GROUP BY cn HAVING count(*)=1 ORDER BY cn DESC LIMIT 1")
for p in prev cur; do
  for q in "$wide" "$narrow" "$prefix" "$empty"; do
    rows=$(sh -c "$(page $p timeline "$q")" | grep -c '^<td valign="top" align="center" width=30>' || true)
    echo "$p timeline $q: $rows rows"
  done
done

args=(-n "testcgi" "cd $work && ${as_user[*]} ${cgi_env[*]} PATH_INFO=/cur/test $cur testcgi >/dev/null")
for p in prev cur; do
  args+=(-n "$p timeline 31 days" "$(page $p timeline "$wide") >/dev/null"
         -n "$p timeline two days" "$(page $p timeline "$narrow") >/dev/null"
         -n "$p timeline one directory" "$(page $p timeline "$prefix") >/dev/null"
         -n "$p timeline empty" "$(page $p timeline "$empty") >/dev/null"
         -n "$p check-in of one file" "$(page $p chngview "cn=$cn") >/dev/null"
         -n "$p login" "$(page $p login '') >/dev/null"
         -n "$p wiki 200 KB page" "$(page $p wiki p=LargePage) >/dev/null")
done
hyperfine --warmup 3 "$@" "${args[@]}"

if command -v wrk >/dev/null; then
  for p in prev cur; do
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    "${as_user[@]}" "$work/$p-bin/gitwick" server "$port" "$work" >/dev/null 2>&1 &
    pid=$!
    sleep 0.5
    for c in 8 64; do
      echo "== $p server, timeline of two days, $c connections"
      wrk -t4 -c$c -d5s "http://127.0.0.1:$port/$p/timeline?${narrow}" | grep -E 'Requests/sec|Non-2xx|Socket errors' || true
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
fi
