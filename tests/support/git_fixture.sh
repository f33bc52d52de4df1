#!/bin/sh
# Builds a small Git history in $1/work and a bare clone of it, packed with
# "git gc" (so its refs are packed), in $1/bare.git:
#   c1 root: dir/a.c, b.txt, a symbolic link and a name with a blank and
#      a non-ASCII letter
#   c2 on branch feature/x (a nested branch name): dir/a.c changed,
#      b.txt removed, dir/new.c added
#   c3 on master: dir/a.c changed (fixes #2)
#   c4 merge of feature/x into master
#   c5 on master: an empty commit with an empty message
#   c6 on branch types, from c1: b.txt becomes a directory holding
#      inner.txt, the symbolic link becomes a file, a submodule entry mod
#   tags: light (lightweight, at c3) and v1.0 (annotated, at c4)
# Author and committer differ on c3; every commit has its own time.
set -e
dir=$1
git init -q -b master "$dir/work"
cd "$dir/work"
git config user.name "Alice Author"
git config user.email alice@example.org
n=0
commit() {
  n=$((n + 1))
  GIT_AUTHOR_DATE="@$((1700000000 + n * 100)) +0100" GIT_COMMITTER_DATE="@$((1700000000 + n * 100)) +0100" \
    git commit -q "$@"
}
mkdir dir
printf 'int a;\n' > dir/a.c
printf 'b\n' > b.txt
ln -s dir/a.c link
printf 'x\n' > 'sp ace é.txt'
git add -A
commit -m "Initial import"
git checkout -q -b feature/x
printf 'int a = 2;\n' > dir/a.c
git rm -q b.txt
printf 'new\n' > dir/new.c
git add -A
commit -m "Feature work"
git checkout -q master
printf 'int a = 3;\n' > dir/a.c
git add -A
GIT_COMMITTER_NAME="Carl Committer" GIT_COMMITTER_EMAIL=carl@example.org commit -m "Master fix, fixes #2"
n=$((n + 1))
GIT_AUTHOR_DATE="@$((1700000000 + n * 100)) +0100" GIT_COMMITTER_DATE="@$((1700000000 + n * 100)) +0100" \
  git merge -q --no-edit -X theirs feature/x >/dev/null
git tag light HEAD~1
GIT_COMMITTER_DATE="@1700000900 +0100" git tag -a v1.0 -m "Release 1.0"
commit --allow-empty --allow-empty-message -m ""
git checkout -q -b types master~3
git rm -q b.txt link
mkdir b.txt
printf 'inner\n' > b.txt/inner.txt
printf 'no longer a link\n' > link
git add -A
git update-index --add --cacheinfo "160000,$(git rev-parse master~3),mod"
n=5
commit -m "Types change"
git checkout -q master
git clone -q --bare "$dir/work" "$dir/bare.git"
git --git-dir="$dir/bare.git" gc -q
chmod -R a+rX "$dir"
