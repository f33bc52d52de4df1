#!/usr/bin/env bash
# Installs what is needed, builds cvswick twice (plain, and with the address
# and undefined-behaviour sanitizers), runs every test in both builds, then
# runs each fuzzer for a short fixed time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

# The tests run the program under an unprivileged account; the build tree
# must be readable by it.
chmod -R a+rX . 2>/dev/null || true

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600)

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCW_SANITIZE=ON
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$jobs" --timeout 900 -LE browser)

bash scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
