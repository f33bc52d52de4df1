#!/usr/bin/env bash
# Installs what is needed, builds cvswick, creates a demo project and serves
# it with the built-in server on http://localhost:${PORT:-8008}/demo/
#
#   PORT=8008 DEMO_DIR=./demo-data CVSWICK_SETUP_PASSWORD=... scripts/demo.sh
#
# The demo project comes with a small CVS repository (module "hello": a few
# check-ins that mention tickets, a tag and a branch check-in) read into its
# timeline, and, when the project is new, a first ticket and wiki page filed
# through the running server.  A second run reuses what exists.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# A fresh build leaves the tests out; an existing one keeps its settings.
opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
[ -e build/CMakeCache.txt ] || opts+=(-DCW_TESTS=OFF)
cmake -S . -B build "${opts[@]}" >/dev/null
cmake --build build -j"$(nproc)" --target cvswick cvswick_chs

port=${PORT:-8008}
dir=$(realpath -m "${DEMO_DIR:-demo-data}")
mkdir -p "$dir"

# The program refuses to run as the superuser: run it as `nobody` then.
run=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody:nogroup "$dir"
  chmod a+rX . build 2>/dev/null || true
  run=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi

pw=
if [ ! -e "$dir/demo.db" ]; then
  pw=${CVSWICK_SETUP_PASSWORD:-$(head -c 9 /dev/urandom | base64 | tr -d '/+=')}
  if CVSWICK_SETUP_PASSWORD="$pw" "${run[@]}" build/cvswick init "$dir" demo; then
    echo "Created the demo project; log in as \"setup\" with password: $pw"
    # setup reads and writes the wiki too, so the demo page can be seen.
    "${run[@]}" sqlite3 "$dir/demo.db" "UPDATE user SET capabilities='ainoprswjk' WHERE id='setup';"
  else
    echo "Could not create the demo project database; serving what needs none."
    pw=
  fi
fi

# A small CVS repository: made once, by the account that serves it.
cvsroot="$dir/cvsroot"
if [ ! -d "$cvsroot/CVSROOT" ] && command -v cvs >/dev/null; then
  "${run[@]}" env -i PATH=/usr/bin:/bin HOME="$dir" TZ=UTC LC_ALL=C CVSROOT="$cvsroot" \
    WORK="$dir/checkout" sh -e -c '
    cvs -Q init
    mkdir -p "$CVSROOT/hello" "$WORK"
    cd "$WORK"
    cvs -Q co hello
    cd hello
    mkdir src doc
    printf "Hello, a tiny demo program.\n\nBuild it with make.\n" > README
    printf "all: hello\n\nhello: src/hello.c\n\tcc -o hello src/hello.c\n" > Makefile
    printf "#include <stdio.h>\n\nint main(void) {\n  printf(\"hello\\\\n\");\n  return 0;\n}\n" > src/hello.c
    printf "Usage: hello\n" > doc/usage.txt
    cvs -Q add README Makefile src doc
    cvs -Q add src/hello.c doc/usage.txt
    cvs -Q commit -m "Initial import of the hello program" README Makefile src/hello.c doc/usage.txt
    printf "#include <stdio.h>\n\nint main(int argc, char **argv) {\n  const char *who = argc > 1 ? argv[1] : \"world\";\n  printf(\"hello, %%s\\\\n\", who);\n  return 0;\n}\n" > src/hello.c
    cvs -Q commit -m "Greet the name given on the command line (fixes #1)" src/hello.c
    printf "Usage: hello [name]\n\nGreets name, or the world.\n" > doc/usage.txt
    cvs -Q commit -m "Document the name argument, see #1" doc/usage.txt
    cvs -Q tag release-1-0
    cvs -Q tag -b release-1-0-branch
    cvs -Q update -r release-1-0-branch
    printf "Hello, a tiny demo program.\n\nBuild it with make.  Release 1.0 maintenance branch.\n" > README
    cvs -Q commit -m "Note the maintenance branch in the readme (#2)" README
    cvs -Q update -A
    printf "clean:\n\trm -f hello\n" >> Makefile
    cvs -Q commit -m "Add a clean target to the Makefile" Makefile
  ' && echo "Created the demo CVS repository in $cvsroot"
fi

if [ -e "$dir/demo.db" ] && [ -d "$cvsroot/CVSROOT" ]; then
  "${run[@]}" sqlite3 "$dir/demo.db" \
    "INSERT OR REPLACE INTO config(name,value) VALUES('cvsroot','${cvsroot//\'/\'\'}');"
  "${run[@]}" build/cvswick update "$dir" demo >/dev/null ||
    echo "Could not read the demo repository's history."
fi

echo "Serving http://localhost:$port/demo/ (Ctrl-C stops the server)"
if [ -z "$pw" ] || ! command -v curl >/dev/null; then
  exec "${run[@]}" build/cvswick server "$port" "$dir"
fi

# A new project: start the server, then file a first ticket and wiki page
# through it as setup, the way a browser would.
"${run[@]}" build/cvswick server "$port" "$dir" &
server=$!
trap 'kill "$server" 2>/dev/null' INT TERM
seed() {
  local base="http://127.0.0.1:$port/demo" jar tok
  jar=$(mktemp)
  for _ in $(seq 50); do curl -s -o /dev/null "$base/login" && break; sleep 0.1; done
  curl -s -o /dev/null -c "$jar" -b "$jar" --data-urlencode "u=setup" \
    --data-urlencode "p=$pw" -d "in=Login" "$base/login"
  tok=$(curl -s -b "$jar" "$base/tktnew" | sed -n 's/.*name="csrf" value="\([^"]*\)".*/\1/p' | head -1)
  curl -s -o /dev/null -b "$jar" -d "csrf=$tok" -d "y=code" -d "r=2" -d "p=1" \
    --data-urlencode "t=Greet a name given on the command line" \
    --data-urlencode "d=The program always says hello to the world; it should greet the name it is given." \
    -d "submit=Submit" "$base/tktnew"
  curl -s -o /dev/null -b "$jar" -d "csrf=$tok" -d "p=DemoProject" -d "submit=Submit" \
    --data-urlencode "x=The *hello* program is kept in the CVS module hello.

*: Ticket #1 asked for a name on the command line; the program is in /hello/src/hello.c
*: The release is tagged release-1-0; see the {link: timeline timeline}.

|Release|Tag|
|1.0|release-1-0|" "$base/wikiedit"
  rm -f "$jar"
}
seed || echo "Could not file the demo ticket and wiki page."
wait "$server"
