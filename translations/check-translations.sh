#!/usr/bin/env bash
# Checks that the translation in the tree is complete: lupdate run over the sources into a copy
# of it finds no text that the copy lacks and none that the sources no longer have, and lrelease
# reports every text translated.
#   check-translations.sh LUPDATE LRELEASE TS ARG...   (run in the source root)
# ARG...: lupdate's options and the folders it reads, as the target lupdate passes them.
set -euo pipefail
lupdate=$1
lrelease=$2
ts=$3
shift 3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

copy="$tmp/$(basename "$ts")"
cp "$ts" "$copy"
"$lupdate" "$@" -ts "$copy" >"$tmp/lupdate.txt" 2>&1 ||
    fail "lupdate failed: $(cat "$tmp/lupdate.txt")"
cat "$tmp/lupdate.txt"
found=$(grep -oE 'Found [0-9]+ source text\(s\) \([0-9]+ new and [0-9]+ already existing\)' \
    "$tmp/lupdate.txt") || fail "no lupdate report"
read -r total new <<<"$(sed -E 's/Found ([0-9]+) .*\(([0-9]+) new.*/\1 \2/' <<<"$found")"
[ "$new" -eq 0 ] || fail "$new text(s) of the sources are missing from $ts: run the target lupdate and translate them"
removed=$(grep -oE 'Removed [0-9]+ obsolete' "$tmp/lupdate.txt" | grep -oE '[0-9]+' || echo 0)
[ "$removed" -eq 0 ] || fail "$ts holds $removed text(s) the sources no longer have: run the target lupdate"
cmp -s "$ts" "$copy" || fail "$ts differs from what lupdate writes: run the target lupdate; $(diff "$ts" "$copy" | head -20)"
grep -q 'type="unfinished"' "$copy" && fail "unfinished translations in $ts"

"$lrelease" "$copy" -qm "$tmp/check.qm" >"$tmp/lrelease.txt" 2>&1 || fail "lrelease failed: $(cat "$tmp/lrelease.txt")"
cat "$tmp/lrelease.txt"
grep -qE "Generated $total translation\(s\) \($total finished and 0 unfinished\)" "$tmp/lrelease.txt" ||
    fail "not all of the $total texts are translated"
grep -q 'Ignored' "$tmp/lrelease.txt" && fail "lrelease ignored untranslated texts"
echo "PASS: all $total source texts translated"
