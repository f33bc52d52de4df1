#!/usr/bin/env bash
# The timeline and its feed in two projects of the same activity per day:
# 10,000 check-ins with 1,000 tickets (500 days of history) and 100,000
# check-ins with 10,000 tickets (5,000 days).  The pages show the same number of
# events in both, so their times must match: what a page costs follows the
# rows it shows, not the length of the history.  Also prints the query
# plans of the timeline's query.
#
# Pages: the last 30 days (the default), a 7-day range a year back, the
# feed, and the last 30 days limited to a file-name prefix.
#
# Usage: bench/bench_timeline.sh [path to cvswick] [hyperfine options...]
set -euo pipefail
. "$(dirname "$0")/bench_lib.sh"
bench_setup "${1:-build/cvswick}"
shift || true

now=$(date +%s)
per_day=20          # check-ins a day
tickets_per_day=2   # tickets a day (each with two changes)

# make <project> <check-ins>
make_project() {
  local name=$1 checkins=$2
  local days=$(( checkins / per_day ))
  local tickets=$(( days * tickets_per_day ))
  (cd "$work" && CVSWICK_SETUP_PASSWORD=bench-secret "${as_user[@]}" "$bin" init "$work" "$name" >/dev/null)
  sqlite3 "$work/$name.db" <<SQL
PRAGMA journal_mode=OFF;
BEGIN;
INSERT INTO user(id,name,capabilities) VALUES('anonymous','Anonymous','ojr');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<$checkins)
INSERT INTO chng(cn,date,branch,milestone,user,directory,message)
  SELECT i, $now - (i * 86400 / $per_day), CASE WHEN i%7=0 THEN 'dev' ELSE '' END,
         CASE WHEN i%500=0 THEN 1 ELSE 0 END, 'user' || (i%13), 'src',
         'Change number ' || i || ' fixes #' || (1 + i % 50) || ' in the parser and the printer'
  FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<$checkins)
INSERT INTO filechng(cn,filename,vers,prevvers,chngtype,nins,ndel)
  SELECT i, CASE WHEN i%3=0 THEN 'lib/' ELSE 'src/' END || 'file' || (i%200) || '.c', '1.' || i, '', 0, 3, 1 FROM n
  UNION ALL SELECT i, 'doc/notes' || (i%50) || '.txt', '1.' || i, '', 0, 1, 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<$tickets)
INSERT INTO ticket(tn,type,status,origtime,changetime,owner,assignedto,title,description)
  SELECT i, CASE WHEN i%2 THEN 'code' ELSE 'todo' END, 'new', $now - (i * 86400 / $tickets_per_day) - 500,
         $now - (i * 86400 / $tickets_per_day), 'user' || (i%13), '', 'Ticket ' || i, 'Steps to see it' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<$tickets)
INSERT INTO tktchng(tn,user,chngtime,fieldid,oldval,newval)
  SELECT i, 'user' || (i%5), $now - (i * 86400 / $tickets_per_day), 'status', 'new', 'active' FROM n
  UNION ALL SELECT i, 'user' || (i%5), $now - (i * 86400 / $tickets_per_day), 'assignedto', '', 'user1' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<$days)
INSERT INTO inspect(cn,inspecttime,inspector,result) SELECT i*$per_day, $now - i*86400 + 60, 'user3', 'looks fine' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<$days)
INSERT INTO wiki(name,invtime,locked,who,ipaddr,text) SELECT 'PageNumber' || (i%40), -($now - i*86400 + 30), 0, 'user2', '', 'text' FROM n;
COMMIT;
ANALYZE;
SQL
  echo "$name: $checkins check-ins, $tickets tickets over $days days"
}

make_project small 10000
make_project big 100000

year_back=$(date -d '@'$(( now - 365 * 86400 )) +%Y-%m-%d)
cgi_env=(env -i PATH=/usr/bin:/bin GATEWAY_INTERFACE=CGI/1.1 REMOTE_ADDR=127.0.0.1
         HTTP_USER_AGENT=bench HTTP_HOST=localhost SCRIPT_NAME=/cgi-bin/cvswick REQUEST_METHOD=GET)
# page <project> <page> <query>
page() {
  echo "cd $work && ${as_user[*]} ${cgi_env[*]} PATH_INFO=/$1/$2 REQUEST_URI=/cgi-bin/cvswick/$1/$2 QUERY_STRING='$3' $bin cgi $work"
}

declare -A queries=(
  [last30]=""
  [week_a_year_back]="e=$year_back&d=6"
  [prefix30]="px=lib/"
)
for q in last30 week_a_year_back prefix30; do
  for p in small big; do
    rows=$(sh -c "$(page $p timeline "${queries[$q]}")" | grep -c '^<td valign="top" align="center" width=30>' || true)
    echo "timeline $q in $p: $rows rows"
  done
done
for p in small big; do
  items=$(sh -c "$(page $p timeline.rss '')" | grep -c '^<item>' || true)
  echo "timeline.rss in $p: $items items"
done

echo
# plan <query>: the query plan of the big project's timeline for that query
# (the page shows its SQL with debug1).
plan() {
  local sql
  sql=$(sh -c "$(page big timeline "$1&debug1=1")" | tr -d '\r' |
        sed -n 's/^<p>\(SELECT.*\)<\/p><hr>$/\1/p' |
        sed -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&quot;/"/g' -e 's/&amp;/\&/g')
  sqlite3 "$work/big.db" "EXPLAIN QUERY PLAN $sql"
  echo
}
echo
echo "Query plan of the timeline (last 30 days, all kinds of events, big project):"
plan 'c=2&m=1&s=3&a=1&w=1&t=1'
echo "Query plan with the prefix lib/:"
plan 'px=lib/'
echo "Query plan of a 7-day range a year back:"
plan "${queries[week_a_year_back]}"

args=()
for q in last30 week_a_year_back prefix30; do
  for p in small big; do
    args+=(-n "timeline $q $p" "$(page $p timeline "${queries[$q]}") >/dev/null")
  done
done
for p in small big; do
  args+=(-n "timeline.rss $p" "$(page $p timeline.rss '') >/dev/null")
done
hyperfine --warmup 3 "$@" "${args[@]}"
