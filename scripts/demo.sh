#!/usr/bin/env bash
# Installs what is needed, builds cvswick, creates a demo project and serves
# it with the built-in server on http://localhost:${PORT:-8008}/demo/
#
#   PORT=8008 DEMO_DIR=./demo-data CVSWICK_SETUP_PASSWORD=... scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCW_TESTS=OFF >/dev/null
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

if [ ! -e "$dir/demo.db" ]; then
  pw=${CVSWICK_SETUP_PASSWORD:-$(head -c 9 /dev/urandom | base64 | tr -d '/+=')}
  if CVSWICK_SETUP_PASSWORD="$pw" "${run[@]}" build/cvswick init "$dir" demo; then
    echo "Created the demo project; log in as \"setup\" with password: $pw"
  else
    echo "Could not create the demo project database; serving what needs none."
  fi
fi
echo "Serving http://localhost:$port/demo/ (Ctrl-C stops the server)"
exec "${run[@]}" build/cvswick server "$port" "$dir"
