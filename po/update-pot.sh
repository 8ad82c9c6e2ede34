#!/usr/bin/env bash
# Writes po/ethconf-cli.pot from the texts ethconf-cli wraps in Tr() or Marked(), and merges it
# into po/pl.po, where new texts then wait for their Polish translation.
# Usage: po/update-pot.sh [OUTPUT.pot]   (the check in the tests writes to a file of its own)
set -euo pipefail
cd "$(dirname "$0")/.."
pot=${1:-po/ethconf-cli.pot}
# Sorted and without source lines, so the files change only when a text does.
xgettext --language=C++ --from-code=UTF-8 --keyword=Tr --keyword=Marked --no-location \
  --sort-output --omit-header -o "$pot" tools/cli/*.cpp tools/cli/*.h tools/cli/station/*.cpp \
  tools/cli/station/*.h
if [ $# -eq 0 ]; then
  msgmerge --quiet --update --backup=none --no-location --sort-output po/pl.po "$pot"
fi
