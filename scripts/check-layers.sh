#!/usr/bin/env bash
# Checks that the layers of the web program link only downward: no symbol
# a layer's archive needs (and does not define itself or find below) is
# defined by an archive above it.
#
# Usage: scripts/check-layers.sh <lowest archive> ... <highest archive>
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 <lowest archive> ... <highest archive>" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
layers=("$@")
n=${#layers[@]}
for ((i = 0; i < n; i++)); do
  nm --defined-only "${layers[i]}" 2>/dev/null | awk 'NF >= 3 && $2 != "U" {print $3}' | sort -u > "$tmp/def$i"
  nm --undefined-only "${layers[i]}" 2>/dev/null | awk '$1 == "U" {print $2}' | sort -u > "$tmp/und$i"
done
status=0
: > "$tmp/below"
for ((i = 0; i < n; i++)); do
  sort -u "$tmp/below" "$tmp/def$i" > "$tmp/known"
  comm -23 "$tmp/und$i" "$tmp/known" > "$tmp/open"
  for ((j = i + 1; j < n; j++)); do
    comm -12 "$tmp/open" "$tmp/def$j" > "$tmp/up"
    if [ -s "$tmp/up" ]; then
      status=1
      echo "$(basename "${layers[i]}") names $(basename "${layers[j]}"), a layer above it:" >&2
      c++filt < "$tmp/up" | sed 's/^/  /' >&2
    fi
  done
  cp "$tmp/known" "$tmp/below"
done
exit $status
