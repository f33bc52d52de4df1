#!/usr/bin/env bash
# The ticket pages in a large project, beside `testcgi` (which parses the
# request and opens no database), in one hyperfine run:
#   - tktview of a ticket with 50 changes, 20 related check-ins and a few
#     derived tickets,
#   - tkthistory of the same ticket,
#   - a tktnew submission (a visitor files a ticket; the reply redirects).
# The project holds N tickets (default 10000) with 10 changes each and
# 2N check-ins, each check-in naming a ticket.  The query plans of the
# pages' queries are printed first.
#
# Usage: bench/bench_tickets.sh [path to cvswick] [tickets] [hyperfine options...]
set -euo pipefail
. "$(dirname "$0")/bench_lib.sh"
bench_setup "${1:-build/cvswick}"
n=${2:-10000}
shift 2 || shift $# || true
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
(cd "$work" && CVSWICK_SETUP_PASSWORD=bench-secret "${as_user[@]}" "$bin" init "$work" proj >/dev/null)

t=$((n / 2))   # the ticket shown
db="$work/proj.db"
"${as_user[@]}" sqlite3 "$db" <<SQL

BEGIN;
INSERT INTO user(id,name,capabilities) VALUES('anonymous','Visitor','nr');
WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<$n)
INSERT INTO ticket(tn,type,status,origtime,changetime,derivedfrom,version,assignedto,severity,
                   priority,subsystem,owner,title,description,remarks,contact)
SELECT x, 'code', CASE x%3 WHEN 0 THEN 'new' WHEN 1 THEN 'active' ELSE 'closed' END,
       1000000000+x*600, 1000000000+x*600+300,
       CASE WHEN x%($n/4)=1 AND x<>$t THEN $t ELSE NULL END, '1.' || (x%9), 'setup', 1+x%5, 1+x%5, 'Unknown',
       'anonymous', 'Ticket number ' || x || ' about the parser',
       'The parser fails on input ' || x || '.' || char(10) || char(10) || 'See #' || (1+x%$n) || ' and [' || (1+x%100) || '].',
       'Looked at it; ' || x, 'someone@example.org'
FROM c;
-- 10 changes for every ticket but the one shown, which gets 50.
WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x+1 FROM c WHERE x<$n*10-1)
INSERT INTO tktchng(tn,user,chngtime,fieldid,oldval,newval)
SELECT 1+x%$n, 'setup', 1000000000+x*60, CASE x%4 WHEN 0 THEN 'status' WHEN 1 THEN 'priority'
       WHEN 2 THEN 'version' ELSE 'assignedto' END, 'old ' || x, 'new ' || x
FROM c WHERE 1+x%$n <> $t;
WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x+1 FROM c WHERE x<49)
INSERT INTO tktchng(tn,user,chngtime,fieldid,oldval,newval)
SELECT $t, 'setup', 1100000000+x*3600,
       CASE WHEN x%10=9 THEN 'remarks' WHEN x%3=0 THEN 'status' WHEN x%3=1 THEN 'priority' ELSE 'version' END,
       CASE WHEN x%10=9 THEN 'Looked at it; $t' ELSE 'old ' || x END,
       CASE WHEN x%10=9 THEN 'Looked at it; $t' || char(10) || char(10) || 'More notes number ' || x ELSE 'new ' || x END
FROM c;
WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<$n*2)
INSERT INTO chng(cn,date,branch,milestone,user,directory,message)
SELECT x, 1000000000+x*300, CASE WHEN x%5=0 THEN 'rel-1' ELSE '' END, CASE WHEN x%500=0 THEN 1 ELSE 0 END,
       'dev' || (x%7), 'src', 'Fix the parser for #' || (1+x%$n) || ' with a longer message that explains the change'
FROM c;
INSERT INTO xref(tn,cn) SELECT 1+cn%$n, cn FROM chng WHERE 1+cn%$n <> $t;
INSERT INTO xref(tn,cn) SELECT $t, cn FROM chng WHERE cn%($n/10)=7 LIMIT 19;
INSERT INTO xref(tn,cn) VALUES($t, 500);
COMMIT;
ANALYZE;
SQL
echo "tickets: $(sqlite3 "$db" 'SELECT count(*) FROM ticket'), changes: $(sqlite3 "$db" 'SELECT count(*) FROM tktchng')," \
     "check-ins: $(sqlite3 "$db" 'SELECT count(*) FROM chng'); ticket $t: $(sqlite3 "$db" "SELECT count(*) FROM tktchng WHERE tn=$t") changes," \
     "$(sqlite3 "$db" "SELECT count(*) FROM xref WHERE tn=$t") check-ins, $(sqlite3 "$db" "SELECT count(*) FROM ticket WHERE derivedfrom=$t") derived"

echo "== query plans"
plan() { echo "-- $1"; sqlite3 "$db" "EXPLAIN QUERY PLAN $1" | sed 's/^/   /'; }
plan "SELECT type, status, origtime FROM ticket WHERE tn=$t"
plan "SELECT tn,title FROM ticket WHERE derivedfrom=$t ORDER BY tn"
plan "SELECT chng.date, chng.cn FROM xref, chng WHERE xref.tn=$t AND xref.cn=chng.cn ORDER BY chng.milestone ASC, chng.date DESC"
plan "SELECT max(chngtime) FROM tktchng WHERE tn=$t"
plan "SELECT coalesce(max(tn),0)+1 FROM ticket"
plan "SELECT chngtime, 1, user, fieldid, oldval, newval, NULL, ROWID FROM tktchng WHERE tn=$t UNION ALL SELECT chng.date, 2, chng.user, chng.cn, chng.branch, chng.message, chng.milestone, chng.cn FROM xref, chng WHERE xref.tn=$t AND chng.cn=xref.cn UNION ALL SELECT date, 3, user, atn, fname, size, description, atn FROM attachment WHERE tn=$t UNION ALL SELECT inspect.inspecttime, 4, inspect.inspector, inspect.cn, inspect.result, NULL, NULL, inspect.ROWID FROM xref, inspect WHERE xref.tn=$t AND inspect.cn=xref.cn UNION ALL SELECT origtime, 5, owner, tn, title, NULL, NULL, tn FROM ticket WHERE derivedfrom=$t ORDER BY 1, 2, 8"
plan "SELECT 1 FROM ticket WHERE tn=$t AND (owner!='anonymous' OR origtime<5) UNION ALL SELECT 1 FROM tktchng WHERE tn=$t AND (user!='anonymous' OR chngtime<5)"
plan "SELECT name, value FROM enums WHERE type='status' ORDER BY idx"

cgi_env="env -i PATH=/usr/bin:/bin GATEWAY_INTERFACE=CGI/1.1 REMOTE_ADDR=127.0.0.1 HTTP_USER_AGENT=bench HTTP_HOST=localhost SCRIPT_NAME=/cgi-bin/cvswick"
page() {  # page query
  echo "${as_user[*]} $cgi_env REQUEST_METHOD=GET PATH_INFO=/proj/$1 REQUEST_URI=/cgi-bin/cvswick/proj/$1?$2 QUERY_STRING=$2 $bin cgi $work"
}
body='t=Parser+fails+again&d=The+parser+fails+on+empty+input.&c=me%40example.org&submit=Submit'
printf '%s' "$body" > "$work/body"
chmod 644 "$work/body"
submit="${as_user[*]} $cgi_env REQUEST_METHOD=POST PATH_INFO=/proj/tktnew REQUEST_URI=/cgi-bin/cvswick/proj/tktnew \
CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=${#body} $bin cgi $work < $work/body"
testcgi="${as_user[*]} $cgi_env REQUEST_METHOD=GET PATH_INFO=/proj/index REQUEST_URI=/cgi-bin/cvswick/proj/index $bin testcgi"
view=$(page tktview "tn=$t")
history=$(page tkthistory "tn=$t")

# The pages must be the real ones.
sh -c "$view" | grep -q "Related Check-ins:" || { echo "tktview did not show the ticket" >&2; exit 1; }
sh -c "$history" | grep -q "History: Ticket number $t" || { echo "tkthistory did not show the ticket" >&2; exit 1; }
sh -c "$submit" | grep -q "^Location: .*tktview?tn=" || { echo "tktnew did not file a ticket" >&2; exit 1; }

hyperfine --warmup 10 "$@" -n testcgi "$testcgi >/dev/null" -n "tktview" "$view >/dev/null" \
  -n "tkthistory" "$history >/dev/null" -n "tktnew submission" "$submit >/dev/null"
