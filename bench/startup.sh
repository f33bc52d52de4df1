#!/usr/bin/env bash
# Process start-up of one request.  Times `cvswick testcgi` (parses the
# request, opens no database) and the anonymous login page against a
# trivial C program in one run, then a CGI request to the empty `wikidiff`
# page and to the logged-in home page.  Cases that cannot run are skipped
# with a note.
#
# Usage: bench/startup.sh [path to cvswick] [hyperfine options...]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(readlink -f "${1:-build/cvswick}")
shift || true
[ -x "$bin" ] || { echo "no program at $bin (build it first)" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cc -O2 -o "$work/trivial" bench/trivial.c
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  # The program refuses the superuser: everything runs as nobody, the
  # trivial program included, so that both pay the same.
  chown -R nobody "$work"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
opts=(-N --warmup 50 --min-runs 300 "$@")
base_env=(PATH=/usr/bin:/bin GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=GET REMOTE_ADDR=127.0.0.1
          HTTP_HOST=localhost HTTP_USER_AGENT=bench SCRIPT_NAME=/cgi-bin/cvswick)

# hyperfine inherits exactly this environment and passes it on.
bench() { (cd "$work" && "${as_user[@]}" env -i "${base_env[@]}" "$@"); }

# A project database for the pages below.
have_db=yes
if ! (cd "$work" && CVSWICK_SETUP_PASSWORD=bench-secret "${as_user[@]}" "$bin" init "$work" proj >/dev/null 2>&1) ||
   [ ! -e "$work/proj.db" ]; then
  have_db=no
fi

# One run for the figures that are compared: the trivial program, testcgi
# (parses the request, opens no database) and the anonymous login page (a
# page with the database, the page frame and the visitor check).  Every
# command sees the same environment; each ignores what it does not use.
echo "== process start-up: trivial C program, cvswick testcgi, the login page"
cmds=(-n trivial "$work/trivial" -n testcgi "$bin testcgi")
[ "$have_db" = yes ] && cmds+=(-n login "$bin cgi $work")
bench QUERY_STRING='a=1&b=2' PATH_INFO=/proj/login REQUEST_URI=/cgi-bin/cvswick/proj/login \
  hyperfine "${opts[@]}" --export-json "$work/start.json" "${cmds[@]}"
if command -v python3 >/dev/null; then
  python3 - "$work/start.json" <<'PY2'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
t = r["trivial"]["mean"]
for name, target in (("testcgi", 1.15), ("login", 1.35)):
    if name in r:
        c = r[name]["mean"]
        print(f"{name} / trivial = {c / t:.2f}  ({c * 1e3:.3f} ms against {t * 1e3:.3f} ms; target {target})")
PY2
fi

if [ "$have_db" != yes ]; then
  echo "== skipped: wikidiff and home page (cvswick init makes no project database)"
  exit 0
fi

echo "== CGI request to the empty page wikidiff"
if bench PATH_INFO=/proj/wikidiff REQUEST_URI=/cgi-bin/cvswick/proj/wikidiff "$bin" cgi "$work" |
   head -1 | grep -q '^Status: 200'; then
  bench PATH_INFO=/proj/wikidiff REQUEST_URI=/cgi-bin/cvswick/proj/wikidiff hyperfine "${opts[@]}" \
    -n wikidiff "$bin cgi $work"
else
  echo "skipped: wikidiff does not answer 200"
fi

echo "== CGI request to the logged-in home page"
body='u=setup&p=bench-secret&in=Login'
cookie=$(printf '%s' "$body" | bench REQUEST_METHOD=POST PATH_INFO=/proj/login \
  REQUEST_URI=/cgi-bin/cvswick/proj/login CONTENT_TYPE=application/x-www-form-urlencoded \
  CONTENT_LENGTH=${#body} "$bin" cgi "$work" | tr -d '\r' |
  sed -n 's/^Set-Cookie: \(proj_login=[^;]*\);.*/\1/p' || true)
if [ -z "$cookie" ]; then
  echo "skipped: logging in does not work yet"
  exit 0
fi
home_env=(PATH_INFO=/proj/index REQUEST_URI=/cgi-bin/cvswick/proj/index "HTTP_COOKIE=$cookie")
if ! bench "${home_env[@]}" "$bin" cgi "$work" | grep -q 'Log off\|logout'; then
  echo "skipped: the home page does not show the login"
  exit 0
fi
bench "${home_env[@]}" hyperfine "${opts[@]}" -n "home (logged in)" "$bin cgi $work"
