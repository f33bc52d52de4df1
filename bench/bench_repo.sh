#!/usr/bin/env bash
# Cost of the repository browser and check-in pages over a large history:
# `dir` of a directory with 2,000 files, `rlog` of a file with 1,000
# revisions and `chngview` of a check-in touching 500 files, each beside
# the same page for a small object (20 files, 10 revisions, 5 files) in the
# same database, which also holds 100,000 unrelated file versions.  A page's
# cost should follow what it shows, not the size of the history.
#
# The check-in tables are filled directly; the repository itself is not
# read (no cvsroot), so the figures are those of the pages and queries.
#
# Usage: bench/bench_repo.sh [path to cvswick] [hyperfine options...]
set -euo pipefail
. "$(dirname "$0")/bench_lib.sh"
. "$(dirname "$0")/bench_repo_lib.sh"
bench_setup "${1:-build/cvswick}"
shift || true

(cd "$work" && CVSWICK_SETUP_PASSWORD=bench-secret "${as_user[@]}" "$bin" init "$work" proj >/dev/null)

now=$(date +%s)
sqlite3 "$work/proj.db" <<SQL
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100000)
INSERT INTO chng(cn,date,branch,milestone,user,message)
  SELECT i, $now-100000+i, '', 0, 'user' || (i%7), 'change number ' || i || ' fixes #' || (i%50+1) FROM n;
-- Unrelated history: 100,000 versions of 1,000 other files.
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100000)
INSERT INTO filechng(cn,filename,vers,prevvers,chngtype,nins,ndel)
  SELECT i, 'other/f' || (i%1000) || '.c', '1.' || (i/1000+1), '', 0, 1, 1 FROM n;
-- big: 2,000 files; small: 20 files.
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000)
INSERT INTO filechng(cn,filename,vers,prevvers,chngtype,nins,ndel)
  SELECT 50000+i, 'big/file' || i || '.c', '1.1', '', 1, 10, 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<20)
INSERT INTO filechng(cn,filename,vers,prevvers,chngtype,nins,ndel)
  SELECT 52000+i, 'small/file' || i || '.c', '1.1', '', 1, 10, 0 FROM n;
-- long.c: 1,000 revisions; short.c: 10.
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1000)
INSERT INTO filechng(cn,filename,vers,prevvers,chngtype,nins,ndel)
  SELECT 60000+i, 'hist/long.c', '1.' || i, CASE WHEN i>1 THEN '1.' || (i-1) ELSE '' END,
         CASE WHEN i>1 THEN 0 ELSE 1 END, 3, 2 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<10)
INSERT INTO filechng(cn,filename,vers,prevvers,chngtype,nins,ndel)
  SELECT 62000+i, 'hist/short.c', '1.' || i, CASE WHEN i>1 THEN '1.' || (i-1) ELSE '' END,
         CASE WHEN i>1 THEN 0 ELSE 1 END, 3, 2 FROM n;
-- check-in 70001 touches 500 files, 70002 touches 5.
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<500)
INSERT INTO filechng(cn,filename,vers,prevvers,chngtype,nins,ndel)
  SELECT 70001, 'wide/w' || i || '.c', '1.2', '1.1', 0, 4, 4 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<5)
INSERT INTO filechng(cn,filename,vers,prevvers,chngtype,nins,ndel)
  SELECT 70002, 'narrow/n' || i || '.c', '1.2', '1.1', 0, 4, 4 FROM n;
INSERT INTO ticket(tn,title) SELECT cn, 'ticket ' || cn FROM chng WHERE cn<=50;
INSERT INTO xref(tn,cn) SELECT (cn%50)+1, cn FROM chng;
COMMIT;
SQL
# The file table as the import leaves it.
sqlite3 "$work/proj.db" <<'SQL'
BEGIN;
INSERT INTO file(isdir,base,dir,lastcn)
  SELECT 0, substr(filename, instr(filename,'/')+1), substr(filename, 1, instr(filename,'/')-1), max(cn)
  FROM filechng GROUP BY filename;
INSERT INTO file(isdir,base,dir,lastcn) SELECT 1, dir, '', max(lastcn) FROM file GROUP BY dir;
COMMIT;
SQL
[ "$(id -u)" -eq 0 ] && chown nobody "$work/proj.db"

repo_login

# Each page must show what it is measured for.
expect() {  # page, query, text, count
  local n
  n=$(sh -c "$(page "$1" "$2")" | grep -o "$3" | wc -l)
  [ "$n" -ge "$4" ] || { echo "$1?$2 shows $n of $3, not $4" >&2; exit 1; }
}
expect dir 'd=big' 'rlog?f=big/' 4000
expect rlog 'f=hist/long.c' 'fileview?f=hist/long.c' 1000
expect chngview 'cn=70001' 'rlog?f=wide/' 500

hyperfine --warmup 5 "$@" \
  -n "dir 20 files" "$(page dir 'd=small') >/dev/null" \
  -n "dir 2000 files" "$(page dir 'd=big') >/dev/null" \
  -n "dirview 2000 files" "$(page dirview 'd=big') >/dev/null" \
  -n "rlog 10 revisions" "$(page rlog 'f=hist/short.c') >/dev/null" \
  -n "rlog 1000 revisions" "$(page rlog 'f=hist/long.c') >/dev/null" \
  -n "chngview 5 files" "$(page chngview 'cn=70002') >/dev/null" \
  -n "chngview 500 files" "$(page chngview 'cn=70001') >/dev/null"
