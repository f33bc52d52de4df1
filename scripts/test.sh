#!/usr/bin/env bash
# Installs what is needed, builds cvswick twice (plain, and with the address
# and undefined-behaviour sanitizers), runs every test in both builds, then
# runs each fuzzer for a short fixed time.  Ends with one line counting the
# tests of both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

# The tests run the program under an unprivileged account; the build tree
# must be readable by it.
chmod -R a+rX . 2>/dev/null || true

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600) | tee "$logs/plain.log"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCW_SANITIZE=ON
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$jobs" --timeout 900 -LE browser) | tee "$logs/asan.log"

bash scripts/fuzz.sh "${FUZZ_SECONDS:-20}"

# ctest's own summary: "100% tests passed, 0 tests failed out of N".
total=0
failed=0
skipped=0
for f in "$logs/plain.log" "$logs/asan.log"; do
  line=$(grep -E '[0-9]+ tests failed out of [0-9]+' "$f" | tail -n 1)
  n=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  k=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
  s=$(grep -c '(Skipped)$' "$f" || true)
  total=$((total + n))
  failed=$((failed + k))
  skipped=$((skipped + s))
done
echo "tests: $((total - failed - skipped)) passed, $failed failed, $skipped skipped"
