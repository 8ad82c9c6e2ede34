#!/usr/bin/env bash
# Fails when po/ethconf-cli.pot no longer lists exactly the texts the code wraps, or when po/pl.po
# lacks a Polish translation (or has only a fuzzy one) for any of them.
set -euo pipefail
cd "$(dirname "$0")/.."
fresh=$(mktemp)
trap 'rm -f "$fresh"' EXIT
po/update-pot.sh "$fresh"
if ! diff -u po/ethconf-cli.pot "$fresh"; then
  echo "po/ethconf-cli.pot is out of date: run po/update-pot.sh and translate the new texts" >&2
  exit 1
fi
msgcmp po/pl.po "$fresh"
msgfmt --check -o /dev/null po/pl.po
echo "every text ethconf-cli prints has its Polish translation"
