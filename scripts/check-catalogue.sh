#!/usr/bin/env bash
# Checks that every text the program marks for translation has a
# Simplified-Chinese translation: the texts are extracted afresh from the
# sources and compared with po/zh_CN.po; and that every translation keeps
# its original's formatting directives.  Usage: check-catalogue.sh [work dir]
set -euo pipefail
cd "$(dirname "$0")/.."
work=${1:-$(mktemp -d)}
mkdir -p "$work"
mapfile -t sources < <(find web -name '*.cpp' -o -name '*.h' | sort)
xgettext --language=C++ --keyword=_ --keyword=N_ --from-code=UTF-8 -o "$work/check.pot" "${sources[@]}"
msgcmp po/zh_CN.po "$work/check.pot"
python3 scripts/check-po-formats.py po/zh_CN.po
