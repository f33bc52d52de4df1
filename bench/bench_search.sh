#!/usr/bin/env bash
# Search cost: a two-word query over a project of N tickets, 10 N check-ins
# and N/10 wiki pages (with two versions each), at three sizes, beside
# `testcgi` (start-up without a database).  The search scans every row
# with the scoring function, so its time grows linearly with the data.
#
# Usage: bench/bench_search.sh [path to cvswick] [hyperfine options...]
#   SIZES="1000 5000 10000" to choose the ticket counts.
set -euo pipefail
. "$(dirname "$0")/bench_lib.sh"
bench_setup "${1:-build/cvswick}"
shift || true
sizes=${SIZES:-"1000 5000 10000"}

# Words of the generated texts; the query's two words are among them.
fill() {  # fill <db> <tickets>
  local n=$2
  sqlite3 "$1" <<SQL
INSERT INTO user(id,capabilities) VALUES('anonymous','jor');
CREATE TEMP TABLE words(i INTEGER PRIMARY KEY, w TEXT);
INSERT INTO words(w) VALUES('parser'),('crash'),('memory'),('leak'),('button'),('window'),('login'),
  ('timeout'),('server'),('client'),('render'),('cache'),('index'),('query'),('thread'),('socket');
BEGIN;
WITH RECURSIVE k(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM k WHERE x<$n)
INSERT INTO ticket(tn,type,status,origtime,changetime,title,description,remarks)
  SELECT x,'code','new',1000000+x,1000000+x,
    (SELECT w FROM words WHERE i=1+x%16)||' '||(SELECT w FROM words WHERE i=1+(x/16)%16)||' problem number '||x,
    'When the '||(SELECT w FROM words WHERE i=1+(x*7)%16)||' is used the '||(SELECT w FROM words WHERE i=1+(x*3)%16)
      ||' fails. '||hex(randomblob(40))||' Steps to reproduce follow in a longer paragraph of text.',
    'Seen again on build '||x FROM k;
WITH RECURSIVE k(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM k WHERE x<$n*10)
INSERT INTO chng(cn,date,branch,milestone,user,directory,message)
  SELECT x,1000000+x,'',0,'dev'||(x%20),'src',
    'Fix '||(SELECT w FROM words WHERE i=1+(x*5)%16)||' in the '||(SELECT w FROM words WHERE i=1+(x*11)%16)
      ||' module (#'||(1+x%$n)||'), '||hex(randomblob(16)) FROM k;
WITH RECURSIVE k(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM k WHERE x<$n/10), v(y) AS (VALUES(1),(2))
INSERT INTO wiki(name,invtime,locked,who,ipaddr,text)
  SELECT 'BenchPage'||x, -(1000000+x*2+y), 0, 'dev', '',
    'Notes on the '||(SELECT w FROM words WHERE i=1+(x*13)%16)||' and the '||(SELECT w FROM words WHERE i=1+x%16)
      ||'. '||hex(randomblob(200)) FROM k, v;
COMMIT;
SQL
}

query="s=parser+crash"
for n in $sizes; do
  rm -f "$work"/proj.db
  (cd "$work" && CVSWICK_SETUP_PASSWORD=bench-secret "${as_user[@]}" "$bin" init "$work" proj >/dev/null)
  fill "$work/proj.db" "$n"
  chown nobody "$work/proj.db" 2>/dev/null || true
  search="${as_user[*]} ${cgi_env[*]} PATH_INFO=/proj/search QUERY_STRING=$query \
REQUEST_URI=/cgi-bin/cvswick/proj/search?$query $bin cgi $work"
  if ! sh -c "$search" | grep -q '<p>Ticket '; then
    echo "the search found no tickets" >&2
    exit 1
  fi
  testcgi="${as_user[*]} ${cgi_env[*]} PATH_INFO=/proj/search REQUEST_URI=/cgi-bin/cvswick/proj/search $bin testcgi"
  echo "== $n tickets, $((n * 10)) check-ins, $((n / 10)) wiki pages"
  hyperfine --warmup 2 "$@" -n testcgi "$testcgi >/dev/null" -n "search ($n tickets)" "$search >/dev/null"
done
