#!/bin/sh
# Builds a Subversion repository in $1/repo whose revision 2 changes the
# small file small.c and adds big.txt of about 25 MB.
set -e
dir=$1
svnadmin create "$dir/repo"
svn -q co "file://$dir/repo" "$dir/wc"
cd "$dir/wc"
printf 'one\n' > small.c
svn -q add small.c
svn -q ci --username alice -m "Small file"
printf 'two\n' > small.c
line=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
awk -v l="$line" 'BEGIN { for (i = 0; i < 250000; i++) print l }' > big.txt
svn -q add big.txt
svn -q ci --username alice -m "Big file"
chmod -R a+rX "$dir"
