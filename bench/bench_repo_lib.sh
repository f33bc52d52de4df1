# Shared part of the repository page benchmarks (sourced after
# bench_lib.sh's bench_setup and `cvswick init` of project proj with the
# setup password bench-secret): repo_login sets $cookie to setup's login,
# and `page NAME QUERY` prints the command line of one logged-in request.
repo_login() {
  local body='u=setup&p=bench-secret&in=Login'
  cookie=$(cd "$work" && printf '%s' "$body" | "${as_user[@]}" "${cgi_env[@]}" \
    REQUEST_METHOD=POST PATH_INFO=/proj/login REQUEST_URI=/cgi-bin/cvswick/proj/login \
    CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=${#body} \
    "$bin" cgi "$work" | tr -d '\r' | sed -n 's/^Set-Cookie: \(proj_login=[^;]*\);.*/\1/p')
  [ -n "$cookie" ] || { echo "login failed" >&2; exit 1; }
}

page() {  # page name, query
  echo "${as_user[*]} ${cgi_env[*]} REQUEST_METHOD=GET PATH_INFO=/proj/$1 QUERY_STRING='$2' \
REQUEST_URI=/cgi-bin/cvswick/proj/$1 HTTP_COOKIE=$cookie $bin cgi $work"
}
