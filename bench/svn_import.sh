#!/usr/bin/env bash
# First import of a generated Subversion repository (gen_svn_dump.py) with
# "svnwick update", compared with the svnlook commands alone that the
# import runs per revision (svnlook author, date, log and changed).
#   bench/svn_import.sh [build dir] [revisions ...]
# Runs the program under the unprivileged account "nobody" when started as
# root (the program refuses the superuser).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
build=$(cd "${1:-$here/../build}" && pwd)
shift || true
sizes=${*:-2000}
bench_setup "$build/svnwick"
for n in $sizes; do
  rm -rf "$work/repo" "$work/p.db" "$work/empty.db"
  svnadmin create "$work/repo"
  python3 "$here/gen_svn_dump.py" "$n" | svnadmin load -q "$work/repo"
  chmod -R a+rX "$work/repo"
  "${as_user[@]}" "$bin" init "$work" p >/dev/null
  "${as_user[@]}" sqlite3 "$work/p.db" "UPDATE config SET value='$work/repo' WHERE name='cvsroot'"
  "${as_user[@]}" cp "$work/p.db" "$work/empty.db"
  cat > "$work/svnlook_alone.sh" <<SH
#!/bin/sh
r=1
while [ \$r -le $n ]; do
  svnlook author -r \$r -- '$work/repo' >/dev/null
  svnlook date -r \$r -- '$work/repo' >/dev/null
  svnlook log -r \$r -- '$work/repo' >/dev/null
  svnlook changed --copy-info -r \$r -- '$work/repo' >/dev/null
  r=\$((r + 1))
done
SH
  chmod 755 "$work/svnlook_alone.sh"
  echo "== $n revisions"
  hyperfine --runs 3 --prepare "${as_user[*]} cp $work/empty.db $work/p.db" \
    -n "svnwick update" "${as_user[*]} env -i PATH=/usr/local/bin:/usr/bin:/bin $bin update $work p" \
    -n "svnlook alone" "$work/svnlook_alone.sh"
done
