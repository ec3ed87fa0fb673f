#!/usr/bin/env bash
# The adblock importer on the real block lists of the Debian package
# webext-ublock-origin-firefox (EasyList, EasyPrivacy, the URLhaus list):
# loaded with -l adblock:FILE, they must give every check URL that
# bench/ublock_lists.py derives the same verdict as the list that script
# converts. Prints the importer's loaded/skipped counts per file. Exits 77
# (skipped) when the package or python3 is missing.
# Usage: adblock_import_test.sh PATH/TO/velmora
set -uo pipefail
velmora=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
assets=$(ls -d /usr/share/mozilla/extensions/*/uBlock0@raymondhill.net/assets/thirdparties 2>/dev/null | head -1)
files=("$assets/easylist/easylist.txt" "$assets/easylist/easyprivacy.txt"
       "$assets/urlhaus-filter/urlhaus-filter-online.txt")
if [ -z "$assets" ] || ! command -v python3 >/dev/null; then
  echo "SKIP: webext-ublock-origin-firefox or python3 not installed"
  exit 77
fi
for f in "${files[@]}"; do
  [ -r "$f" ] || { echo "SKIP: $f missing"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$root/bench/ublock_lists.py" "$work/converted.list" "$work/checks" "${files[@]}" || exit 1
cut -d' ' -f1 "$work/checks" > "$work/urls"
"$velmora" check -l "$work/converted.list" < "$work/urls" > "$work/converted.out" 2>/dev/null || exit 1
sources=()
for f in "${files[@]}"; do sources+=(-l "adblock:$f"); done
"$velmora" check "${sources[@]}" < "$work/urls" > "$work/imported.out" 2> "$work/imported.err" || exit 1
grep -E 'entries loaded|loaded [0-9]+ of' "$work/imported.err"

# URL, verdict of the converted list, verdict of the imported lists.
paste <(cut -f1,2 "$work/converted.out") <(cut -f2 "$work/imported.out") |
  awk -F'\t' '$2 != $3' > "$work/differences"
urls=$(wc -l < "$work/urls")
differences=$(wc -l < "$work/differences")
echo "check URLs: $urls, differences: $differences"
if [ "$differences" -ne 0 ] || [ "$urls" -eq 0 ]; then
  head -20 "$work/differences"
  echo "FAIL: the imported lists answer differently"
  exit 1
fi
echo "PASS"
