#!/usr/bin/env bash
# Reports and wiki pages beside `testcgi` (which parses the request and
# opens no database), in one hyperfine run:
#   - rptview of the "All Tickets" report over 1,000 and 10,000 tickets,
#     and its raw (tab-separated) output over both;
#   - wiki of a 200 KB page and of a page with 1,000 versions;
#   - wikitoc over 1,000 pages.
# The visitor is anonymous with the Read and Read-Wiki rights, so no login
# is needed and the throttle (off by default) does not count.
#
# Usage: bench/bench_wiki_report.sh [path to cvswick] [hyperfine options...]
set -euo pipefail
. "$(dirname "$0")/bench_lib.sh"
bench_setup "${1:-build/cvswick}"
shift || true

cgi_env="env -i PATH=/usr/bin:/bin GATEWAY_INTERFACE=CGI/1.1 REMOTE_ADDR=127.0.0.1 \
HTTP_USER_AGENT=bench HTTP_HOST=localhost SCRIPT_NAME=/cgi-bin/cvswick REQUEST_METHOD=GET"

# Two projects that differ only in their number of tickets.
make_project() {
  local name=$1 tickets=$2
  (cd "$work" && CVSWICK_SETUP_PASSWORD=bench-secret "${as_user[@]}" "$bin" init "$work" "$name" >/dev/null)
  "${as_user[@]}" sqlite3 "$work/$name.db" <<EOF
INSERT INTO user(id,name,capabilities) VALUES('anonymous','Anonymous','jr');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<$tickets)
INSERT INTO ticket(tn,type,status,origtime,changetime,assignedto,severity,priority,subsystem,owner,title)
  SELECT i, CASE i%3 WHEN 0 THEN 'code' WHEN 1 THEN 'doc' ELSE 'new' END,
         CASE i%5 WHEN 0 THEN 'new' WHEN 1 THEN 'active' WHEN 2 THEN 'fixed' WHEN 3 THEN 'tested' ELSE 'closed' END,
         1700000000+i*60, 1700000000+i*90, 'dev' || (i%7), 1+i%5, 1+i%3, 'Unknown', 'user' || (i%11),
         'Ticket number ' || i || ' about <something> & more'
  FROM n;
EOF
}
make_project small 1000
make_project big 10000

# Wiki pages in the big project: one of about 200 KB, one with 1,000
# versions, and 1,000 small pages for the contents list.
"${as_user[@]}" sqlite3 "$work/big.db" <<'EOF'
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1520)
INSERT INTO wiki(name,invtime,locked,who,ipaddr,text)
  SELECT 'LargePage', -1700000000, 0, 'setup', '',
         group_concat('Paragraph ' || i || ' mentions WikiIndex, ticket #' || (i%50+1) ||
                      ', *bold* and _italic_ words and a link http://example.org/' || i || '.' || char(10) ||
                      '|cell ' || i || '|another cell|' || char(10) || char(10), '')
  FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1000)
INSERT INTO wiki(name,invtime,locked,who,ipaddr,text)
  SELECT 'BusyPage', -(1700000000+i*600), 0, 'user' || (i%9), '10.0.0.' || (i%200),
         'Version ' || i || ' of a page edited often. See WikiIndex.'
  FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1000)
INSERT INTO wiki(name,invtime,locked,who,ipaddr,text)
  SELECT 'GeneratedPage' || replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(
           printf('%04d', i), '0', 'Ab'), '1', 'Cd'), '2', 'Ef'), '3', 'Gh'), '4', 'Ij'), '5', 'Kl'), '6', 'Mn'),
           '7', 'Op'), '8', 'Qr'), '9', 'St'),
         -(1700000000+i), 0, 'setup', '', 'Page ' || i
  FROM n;
EOF
size=$("${as_user[@]}" sqlite3 "$work/big.db" "SELECT length(text) FROM wiki WHERE name='LargePage'")
echo "LargePage holds $size bytes"

page() {  # project, page, query
  echo "${as_user[*]} $cgi_env PATH_INFO=/$1/$2 QUERY_STRING='$3' \
REQUEST_URI='/cgi-bin/cvswick/$1/$2?$3' $bin cgi $work"
}
testcgi="${as_user[*]} $cgi_env PATH_INFO=/big/index REQUEST_URI=/cgi-bin/cvswick/big/index $bin testcgi"

# Every page must really be what is measured.
check() {  # command, text the reply must contain
  if ! sh -c "$1" | grep -q -- "$2"; then
    echo "unexpected reply of: $1" >&2
    exit 1
  fi
}
check "$(page small rptview rn=4)" 'tktview?tn=1000,4'
check "$(page big rptview rn=4)" 'tktview?tn=10000,4'
check "$(page big rptview 'rn=4&tablist=1')" 'Ticket number 10000 about'
check "$(page big wiki p=LargePage)" 'Paragraph 1520 mentions'
check "$(page big wiki p=BusyPage)" 'Version 1000 of a page'
check "$(page big wiki 'p=BusyPage&t=1700300000')" 'Page History'
check "$(page big wikitoc '')" 'GeneratedPageCdAbAbAb'

# Without a shell (-N) the few milliseconds of a request are measured
# directly; the replies go to /dev/null.
hyperfine -N --warmup 5 --output=null "$@" \
  -n testcgi "$testcgi" \
  -n "rptview 1,000 tickets" "$(page small rptview rn=4)" \
  -n "rptview 10,000 tickets" "$(page big rptview rn=4)" \
  -n "rptview raw 1,000 tickets" "$(page small rptview 'rn=4&tablist=1')" \
  -n "rptview raw 10,000 tickets" "$(page big rptview 'rn=4&tablist=1')" \
  -n "wiki 200 KB page" "$(page big wiki p=LargePage)" \
  -n "wiki 1,000 versions" "$(page big wiki p=BusyPage)" \
  -n "wiki 1,000 versions, history" "$(page big wiki 'p=BusyPage&t=1700300000')" \
  -n "wikitoc 1,000 pages" "$(page big wikitoc '')"
