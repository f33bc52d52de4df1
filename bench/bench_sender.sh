#!/usr/bin/env bash
# The notification sender, in two hyperfine runs:
#   1. a tktnew submission through cvswick as CGI in a project whose notify
#      command is the one the console writes ('<tools>/QXSender' 'proj' '%n'
#      '%u'), beside the same submission in a project without notification
#      (the web request must not wait for delivery: target at most 1.2x),
#      and beside a notify command of `true`, the web program's own shell;
#   2. the sender's second stage from start to exit with two active plug-ins
#      (the test tree's recording plug-in, whose own work is one small file
#      append), beside the same run with no plug-in active and a trivial C
#      program (target: at most 20 ms over the plug-ins' own work).
# The tools folder is a scratch copy of build/dist's QXSender with the
# fixture plug-in; run logs are on, as an administrator would have them.
#
# Usage: bench/bench_sender.sh [build dir] [hyperfine options...]
set -euo pipefail
. "$(dirname "$0")/bench_lib.sh"
build=$(realpath "${1:-build}")
shift || true
bench_setup "$build/cvswick"
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
recorder="$build/tests/desktop/sender/fixtures/recorder.so"
[ -x "$build/dist/QXSender" ] && [ -f "$recorder" ] || { echo "build QXSender and the test fixtures first" >&2; exit 1; }

tools="$work/tools"
data="$tools/db"
mkdir -p "$tools/Plugin" "$data"
cp "$build/dist/QXSender" "$tools/"
for p in rec1 rec2; do
  cp "$recorder" "$tools/Plugin/$p.so"
  printf '[Record]\nFile=%s\n' "$work/$p.rec" > "$tools/Plugin/$p.ini"
done
chmod 755 "$tools/Plugin" && chmod 644 "$tools/Plugin"/*.ini && chmod 755 "$tools/Plugin"/*.so
printf '[Setup]\nDBPath=%s\nEnableLog=1\nLocalServer=http://localhost\n' "$data" > "$tools/CVSWickSvc.ini"
[ "$(id -u)" -eq 0 ] && chown nobody "$tools" "$data"

for p in proj plain shell; do
  (cd "$work" && CVSWICK_SETUP_PASSWORD=bench-secret "${as_user[@]}" "$bin" init "$data" "$p" >/dev/null)
  "${as_user[@]}" sqlite3 "$data/$p.db" \
    "DELETE FROM user WHERE id='anonymous'; INSERT INTO user(id,name,capabilities) VALUES('anonymous','Visitor','nr');"
done
printf '[Active]\nrec1=1\nrec2=1\n' > "$data/proj.ini"
# The web program's own part of any notification: its shell, running nothing.
"${as_user[@]}" sqlite3 "$data/shell.db" "REPLACE INTO config(name,value) VALUES('notify', 'true');"
"${as_user[@]}" sqlite3 "$data/proj.db" \
  "REPLACE INTO config(name,value) VALUES('notify', '''$tools/QXSender'' ''proj'' ''%n'' ''%u''');"

body='t=Parser+fails+again&d=The+parser+fails+on+empty+input.&c=me%40example.org&submit=Submit'
printf '%s' "$body" > "$work/body"
chmod 644 "$work/body"
submit() {  # project
  echo "${as_user[*]} ${cgi_env[*]/REQUEST_METHOD=GET/REQUEST_METHOD=POST} PATH_INFO=/$1/tktnew" \
       "REQUEST_URI=/cgi-bin/cvswick/$1/tktnew CONTENT_TYPE=application/x-www-form-urlencoded" \
       "CONTENT_LENGTH=${#body} $bin cgi $data < $work/body"
}

# The runs must be the real ones: a ticket filed, and delivered to both plug-ins.
sh -c "$(submit proj)" | grep -q "^Location: .*tktview?tn=" || { echo "tktnew did not file a ticket" >&2; exit 1; }
for i in $(seq 500); do [ -s "$work/rec2.rec" ] && grep -q "Execute end" "$work/rec2.rec" && break; sleep 0.01; done
grep -q "Execute end" "$work/rec2.rec" || { echo "the plug-ins received nothing" >&2; exit 1; }

echo "== a ticket submission with and without the sender"
hyperfine --warmup 5 "$@" -n "tktnew, no notification" "$(submit plain) >/dev/null" \
  -n "tktnew, notification command 'true'" "$(submit shell) >/dev/null" \
  -n "tktnew, notification through QXSender" "$(submit proj) >/dev/null"

cc -O2 -o "$work/trivial" "$(dirname "$0")/trivial.c"
stage2="${as_user[*]} $tools/QXSender proj 1 bench -Exec"
printf '[Active]\n' > "$data/plain.ini"
echo "== the second stage from start to exit"
hyperfine --warmup 5 "$@" -n "trivial C program" "${as_user[*]} $work/trivial" \
  -n "stage 2, no plug-in active" "${as_user[*]} $tools/QXSender plain 1 bench -Exec" \
  -n "stage 2, two plug-ins" "$stage2" \
  -n "stage 1 alone (starts stage 2)" "${as_user[*]} $tools/QXSender plain 1 bench"
echo "run logs written: $(ls "$tools/Log" | wc -l)"
