#!/usr/bin/env bash
# Delivery by the mail and webhook plug-ins: the sender's second stage from
# start to exit delivering one ticket change to 20 mail recipients (one
# SMTP connection) and 3 webhooks, against the tests' loopback servers
# (tests/desktop/plugins/mail/smtp_sink.py with aiosmtpd, and
# tests/desktop/plugins/webhook/hook_sink.py), in one hyperfine run beside:
#   - the same stage with no plug-in active (the sender's own cost);
#   - the same 20 mails and 3 posts sent by a small Python client, and that
#     client's interpreter starting and doing nothing: their difference is
#     the servers' own time for the messages.
# Target: stage 2 with both plug-ins at most 100 ms over the stage without
# plug-ins plus the servers' own time.
#
# Usage: bench/bench_notify.sh [build dir] [hyperfine options...]
set -euo pipefail
. "$(dirname "$0")/bench_lib.sh"
build=$(realpath "${1:-build}")
shift || true
bench_setup "$build/cvswick"
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
src=$(realpath "$(dirname "$0")/..")
for f in QXSender Plugin/QXMail.so Plugin/QXWebhook.so; do
  [ -e "$build/dist/$f" ] || { echo "build $f first" >&2; exit 1; }
done

tools="$work/tools"
data="$tools/db"
mkdir -p "$tools/Plugin" "$data" "$work/smtp" "$work/hook"
cp "$build/dist/QXSender" "$tools/"
cp "$build/dist/Plugin/QXMail.so" "$build/dist/Plugin/QXWebhook.so" "$tools/Plugin/"
cp -r "$build/dist/Lang" "$tools/"
printf '[Setup]\nDBPath=%s\nEnableLog=1\nLocalServer=http://localhost\nPort=8080\nLangID=1033\n' "$data" \
  > "$tools/CVSWickSvc.ini"

# The servers, on free loopback ports they report in their folders.
/usr/bin/python3 "$src/tests/desktop/plugins/mail/smtp_sink.py" "$work/smtp" </dev/null >/dev/null 2>&1 &
smtp_pid=$!
/usr/bin/python3 "$src/tests/desktop/plugins/webhook/hook_sink.py" "$work/hook" --secret bench </dev/null >/dev/null 2>&1 &
hook_pid=$!
trap 'kill $smtp_pid $hook_pid 2>/dev/null; rm -rf "$work"' EXIT
for i in $(seq 500); do [ -s "$work/smtp/port" ] && [ -s "$work/hook/port" ] && break; sleep 0.01; done
smtp_port=$(cat "$work/smtp/port")
hook_port=$(cat "$work/hook/port")

printf '[SMTP]\nHost=127.0.0.1\nPort=%s\nFrom=tracker@example.org\n' "$smtp_port" > "$tools/Plugin/QXMail.ini"
to=$(for i in $(seq 18); do printf 'member%02d@example.org, ' "$i"; done)
{
  printf '[Active]\nQXMail=1\nQXWebhook=1\n[QXMail]\nTo=%s\nOwner=1\nAssignee=1\n' "${to%, }"
  printf '[QXWebhook]\nSecret=bench\n'
  for i in 1 2 3; do printf 'URL%d=http://127.0.0.1:%s/hook/%d\n' "$i" "$hook_port" "$i"; done
} > "$data/proj.ini"
printf '[Active]\n' > "$data/plain.ini"
chmod -R a+rX "$tools"
[ "$(id -u)" -eq 0 ] && chown nobody "$tools" "$data"

for p in proj plain; do
  (cd "$work" && CVSWICK_SETUP_PASSWORD=bench-secret "${as_user[@]}" "$bin" init "$data" "$p" >/dev/null)
  "${as_user[@]}" sqlite3 "$data/$p.db" "
    INSERT INTO user(id,name,email,capabilities) VALUES('owner','Owner','owner@example.org','nrw');
    INSERT INTO user(id,name,email,capabilities) VALUES('dev','Dev','dev@example.org','nrw');
    INSERT INTO ticket(tn,type,status,origtime,changetime,version,assignedto,severity,priority,subsystem,owner,
                       title,contact,description,remarks)
      VALUES(1,'code','active',1799000000,1799009601,'1.0','dev',2,2,'core','owner','Parser fails on empty input',
             'reporter@example.net','The parser fails on empty input.','');
    INSERT INTO tktchng(tn,user,chngtime,fieldid,oldval,newval) VALUES(1,'bench',1799009601,'status','new','active');
    INSERT INTO tktchng(tn,user,chngtime,fieldid,oldval,newval) VALUES(1,'bench',1799009601,'assignedto','','dev');"
done

stage2() { echo "${as_user[*]} $tools/QXSender $1 1 bench -Exec"; }
# The run must be the real one: 20 mails and 3 posts received.
sh -c "$(stage2 proj)"
[ -s "$work/smtp/msg-20.json" ] && [ -s "$work/hook/msg-3.json" ] || { echo "the servers received too little" >&2; exit 1; }
log=$(ls "$tools/Log" | head -1)
grep -c ': try 1 of 4: delivered' "$tools/Log/$log" | grep -qx 23 || { echo "not every delivery succeeded" >&2; exit 1; }

cat > "$work/client.py" <<PY
import http.client, smtplib, sys
if len(sys.argv) > 1:
    s = smtplib.SMTP("127.0.0.1", $smtp_port)
    for i in range(20):
        s.sendmail("tracker@example.org", ["m%d@example.org" % i],
                   "Subject: x\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n" + "body line\r\n" * 40)
    s.quit()
    c = http.client.HTTPConnection("127.0.0.1", $hook_port)
    for i in range(3):
        c.request("POST", "/hook/%d" % i, body=b'{"text": "x"}', headers={"Content-Type": "application/json"})
        c.getresponse().read()
PY

echo "== stage 2: one change to 20 recipients and 3 webhooks"
hyperfine --warmup 3 "$@" \
  -n "stage 2, no plug-in active" "$(stage2 plain)" \
  -n "stage 2, QXMail (20) + QXWebhook (3)" "$(stage2 proj)" \
  -n "python client, starting only" "/usr/bin/python3 $work/client.py" \
  -n "python client, 20 mails + 3 posts" "/usr/bin/python3 $work/client.py send"
echo "messages received: $(ls "$work/smtp" | grep -c '\.eml$') mails, $(ls "$work/hook" | grep -c '\.json$') posts"
