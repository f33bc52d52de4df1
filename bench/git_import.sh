#!/usr/bin/env bash
# First import of a generated Git history (gen_git_history.py, through git
# fast-import) with "gitwick update", compared with
# "git log --all --raw --numstat" over the same repository.
#   bench/git_import.sh [build dir] [commits ...]     (default 10000)
# The history has a file count of a fifth of its commits (2000 files for
# 10000 commits).  Runs the program under the unprivileged account "nobody"
# when started as root (the program refuses the superuser).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
build=$(cd "${1:-$here/../build}" && pwd)
shift || true
sizes=${*:-10000}
bench_setup "$build/gitwick"
for n in $sizes; do
  rm -rf "$work/repo.git" "$work/p.db" "$work/empty.db"
  git init -q --bare "$work/repo.git"
  python3 "$here/gen_git_history.py" "$n" $((n / 5)) | git --git-dir="$work/repo.git" fast-import --done --quiet
  chmod -R a+rX "$work/repo.git"
  "${as_user[@]}" "$bin" init "$work" p >/dev/null
  "${as_user[@]}" sqlite3 "$work/p.db" "UPDATE config SET value='$work/repo.git' WHERE name='cvsroot'"
  "${as_user[@]}" cp "$work/p.db" "$work/empty.db"
  echo "== $n commits"
  hyperfine --warmup 1 --runs 5 --prepare "${as_user[*]} cp $work/empty.db $work/p.db" \
    -n "gitwick update" "${as_user[*]} env -i PATH=/usr/local/bin:/usr/bin:/bin $bin update $work p" \
    -n "git log --raw --numstat" "git --git-dir=$work/repo.git log --all --raw --numstat"
done
