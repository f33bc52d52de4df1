#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number
# of seconds (default 20), as many at once as there are cores.  A crash or a
# time-out fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-20}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCW_FUZZ=ON -DCW_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)"

run_one() {
  local f=$1 secs=$2
  local name corpus work status=0
  name=$(basename "$f")
  corpus=fuzz/corpus/$name
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  if ! "$f" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
       -artifact_prefix=build-fuzz/"$name"- "$work" >build-fuzz/"$name".log 2>&1; then
    status=1
  fi
  rm -rf "$work"
  return $status
}

jobs=$(nproc)
pids=()
names=()
status=0
wait_one() {
  # Waits for the oldest running fuzzer and reports it.
  local pid=${pids[0]} name=${names[0]}
  pids=("${pids[@]:1}")
  names=("${names[@]:1}")
  if wait "$pid"; then
    echo "== $name ($secs s): ok"
  else
    echo "FAILED: $name"; tail -40 build-fuzz/"$name".log; status=1
  fi
}
for f in build-fuzz/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  while [ ${#pids[@]} -ge "$jobs" ]; do wait_one; done
  run_one "$f" "$secs" &
  pids+=($!)
  names+=("$(basename "$f")")
done
while [ ${#pids[@]} -gt 0 ]; do wait_one; done
exit $status
