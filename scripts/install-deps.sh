#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing
# cvswick needs.  Run as root (or through sudo).
set -euo pipefail
packages=(
  build-essential cmake pkg-config git
  libsqlite3-dev sqlite3 libcrypt-dev nettle-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  gettext clang libclang-rt-14-dev
  curl socat xinetd hyperfine wrk
  chromium chromium-driver python3 python3-selenium
  rcs cvs subversion patch diffutils
  lighttpd libxml2-utils time faketime libxxhash-dev
  qt6-base-dev libsystemd-dev xvfb fonts-wqy-zenhei
  libcurl4-openssl-dev nlohmann-json3-dev python3-aiosmtpd
)
# npm fetches axe-core for the browser tests' accessibility audit; it comes
# with Node.js where that is installed from elsewhere.
command -v npm >/dev/null || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
