#!/bin/sh
# Builds a small Subversion repository in $1/repo (working copy $1/wc):
#   r1  alice adds trunk/, trunk/a.c, trunk/sub/, trunk/sub/b.c
#   r2  bob changes trunk/a.c and adds trunk/two.c, with an empty log message
#   r3  alice copies trunk as it was at r1 to branches/b1 ("fixes #3")
#   r4  alice changes trunk/sub/b.c
#   r5  alice adds trunk/é.txt, a non-ASCII name
#   r6-r10  alice changes trunk/sub/b.c five times
#   r11 alice deletes branches/b1, the branch
#   r12 alice deletes the directory trunk/sub
#   r13 alice copies trunk/a.c to trunk/c.c and changes a.c
#   r14 alice copies trunk as it was at r11 to branches/b2
# conf/svnserve.conf names conf/passwd with users alice, bob and root.
set -e
dir=$1
svnadmin create "$dir/repo"
url="file://$dir/repo"
svn -q co "$url" "$dir/wc"
cd "$dir/wc"
ci() { who=$1; shift; svn -q ci --username "$who" "$@"; }
mkdir -p trunk/sub
printf 'int a;\n' > trunk/a.c
printf 'int b;\n' > trunk/sub/b.c
svn -q add trunk
ci alice -m "Initial import"
printf 'int a = 2;\n' > trunk/a.c
printf 'two\n' > trunk/two.c
svn -q add trunk/two.c
ci bob -m ""
svn -q cp --username alice "$url/trunk@1" "$url/branches/b1" --parents -m "Branch b1 fixes #3"
svn -q up
printf 'int b = 4;\n' > trunk/sub/b.c
ci alice -m "Change b"
printf 'e\n' > "trunk/é.txt"
svn -q add "trunk/é.txt"
ci alice -m "Add é"
for i in 6 7 8 9 10; do
  printf 'int b = %s;\n' "$i" > trunk/sub/b.c
  ci alice -m "Change $i"
done
svn -q rm --username alice "$url/branches/b1" -m "Drop branch b1"
svn -q up
svn -q rm trunk/sub
ci alice -m "Remove sub"
svn -q cp trunk/a.c trunk/c.c
printf 'int a = 13;\n' > trunk/a.c
ci alice -m "Copy a.c to c.c"
svn -q cp --username alice "$url/trunk@11" "$url/branches/b2" -m "Branch b2 from r11"
cat > "$dir/repo/conf/svnserve.conf" <<'CONF'
# test configuration
[general]
anon-access = none
auth-access = write
password-db = passwd
[sasl]
CONF
cat > "$dir/repo/conf/passwd" <<'CONF'
[users]
alice = alice-pw
bob = bob-pw
# a comment
root = root-pw
[other]
mallory = nope
CONF
chmod -R a+rX "$dir"
