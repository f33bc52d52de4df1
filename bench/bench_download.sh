#!/usr/bin/env bash
# Attachment downloads of 1 MB and 50 MB beside `testcgi`: the time of one
# request (hyperfine) and its peak resident memory (/usr/bin/time -v),
# which should stay a small multiple of the attachment's size.
#
# Usage: bench/bench_download.sh [path to cvswick] [hyperfine options...]
set -euo pipefail
. "$(dirname "$0")/bench_lib.sh"
bench_setup "${1:-build/cvswick}"
shift || true
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (package time)" >&2; exit 1; }

(cd "$work" && CVSWICK_SETUP_PASSWORD=bench-secret "${as_user[@]}" "$bin" init "$work" proj >/dev/null)
sqlite3 "$work/proj.db" <<SQL
INSERT INTO user(id,capabilities) VALUES('anonymous','jr');
INSERT INTO wiki(name,invtime,locked,who,ipaddr,text) VALUES('BenchPage',-1000,0,'dev','','x');
INSERT INTO attachment(atn,tn,size,date,user,mime,fname,description,content)
  VALUES(1,'BenchPage',1048576,1000,'dev','application/octet-stream','one.bin','',randomblob(1048576)),
        (2,'BenchPage',52428800,1000,'dev','application/octet-stream','fifty.bin','',randomblob(52428800));
SQL

get() {  # get <atn> <name>
  echo "${as_user[*]} ${cgi_env[*]} PATH_INFO=/proj/attach_get/$1/$2 \
REQUEST_URI=/cgi-bin/cvswick/proj/attach_get/$1/$2 $bin cgi $work"
}
testcgi="${as_user[*]} ${cgi_env[*]} PATH_INFO=/proj/index REQUEST_URI=/cgi-bin/cvswick/proj/index $bin testcgi"

for a in "1 one.bin 1048576" "2 fifty.bin 52428800"; do
  set -- $a "$@"
  n=$(sh -c "$(get "$1" "$2")" | wc -c)
  [ "$n" -gt "$3" ] || { echo "download $2 returned $n bytes" >&2; exit 1; }
  rss=$(/usr/bin/time -v sh -c "$(get "$1" "$2") >/dev/null" 2>&1 | sed -n 's/.*Maximum resident set size (kbytes): //p')
  echo "== $2 ($3 bytes): peak RSS ${rss} kB"
  shift 3
done
rss=$(/usr/bin/time -v sh -c "$testcgi >/dev/null" 2>&1 | sed -n 's/.*Maximum resident set size (kbytes): //p')
echo "== testcgi: peak RSS ${rss} kB"
hyperfine --warmup 3 "$@" -n testcgi "$testcgi >/dev/null" -n "1 MB" "$(get 1 one.bin) >/dev/null" \
  -n "50 MB" "$(get 2 fifty.bin) >/dev/null"
