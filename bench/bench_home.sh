#!/usr/bin/env bash
# Start-up cost of one request: the logged-in home page (login cookie set,
# so auth_load_user, the page frame and the database all run) beside
# `testcgi`, which parses the request and opens no database.
#
# Usage: bench/bench_home.sh [path to cvswick] [hyperfine options...]
set -euo pipefail
. "$(dirname "$0")/bench_lib.sh"
bench_setup "${1:-build/cvswick}"
shift || true

cgi_env=(env -i PATH=/usr/bin:/bin GATEWAY_INTERFACE=CGI/1.1 REMOTE_ADDR=127.0.0.1
         HTTP_USER_AGENT=bench HTTP_HOST=localhost SCRIPT_NAME=/cgi-bin/cvswick)

(cd "$work" && CVSWICK_SETUP_PASSWORD=bench-secret "${as_user[@]}" "$bin" init "$work" proj >/dev/null)

body='u=setup&p=bench-secret&in=Login'
cookie=$(cd "$work" && printf '%s' "$body" | "${as_user[@]}" "${cgi_env[@]}" \
  REQUEST_METHOD=POST PATH_INFO=/proj/login REQUEST_URI=/cgi-bin/cvswick/proj/login \
  CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=${#body} \
  "$bin" cgi "$work" | tr -d '\r' | sed -n 's/^Set-Cookie: \(proj_login=[^;]*\);.*/\1/p')
[ -n "$cookie" ] || { echo "login failed" >&2; exit 1; }

home="${as_user[*]} ${cgi_env[*]} REQUEST_METHOD=GET PATH_INFO=/proj/index \
REQUEST_URI=/cgi-bin/cvswick/proj/index HTTP_COOKIE=$cookie $bin cgi $work"
testcgi="${as_user[*]} ${cgi_env[*]} REQUEST_METHOD=GET PATH_INFO=/proj/index \
REQUEST_URI=/cgi-bin/cvswick/proj/index $bin testcgi"

# The page must really be the logged-in one.
if ! sh -c "$home" | grep -q 'Log off or change password'; then
  echo "the home page is not logged in" >&2
  exit 1
fi

# hyperfine runs each command through the shell and subtracts its start-up.
hyperfine --warmup 20 "$@" -n testcgi "$testcgi >/dev/null" -n "home (logged in)" "$home >/dev/null"
