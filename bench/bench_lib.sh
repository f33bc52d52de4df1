# Shared start of the CGI benchmarks (sourced): the program in $bin, a
# scratch directory $work owned by the unprivileged account (removed at
# exit), the account switch in as_user and the CGI environment in cgi_env.
# Usage in a script: bench_setup "${1:-build/cvswick}"; shift || true
bench_setup() {
  # Absolute, but not resolved: a back end is chosen by the program's name
  # (gitwick and svnwick are links to cvswick).
  bin=$(realpath -s "$1")
  [ -x "$bin" ] || { echo "no program at $bin" >&2; exit 1; }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  chmod 755 "$work"
  as_user=()
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$work"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  fi
  cgi_env=(env -i PATH=/usr/bin:/bin GATEWAY_INTERFACE=CGI/1.1 REMOTE_ADDR=127.0.0.1
           HTTP_USER_AGENT=bench HTTP_HOST=localhost SCRIPT_NAME=/cgi-bin/cvswick REQUEST_METHOD=GET)
}
