#!/usr/bin/env bash
# The manual page: lint-clean for mandoc, groff and man; the version in its
# header; and the same exit codes as --help and the README give. The inbox
# reader's page, beside it, lint-clean too.
#   manual_test.sh MANUAL_PAGE PROGRAM README VERSION
set -euo pipefail
page=$1
program=$2
readme=$3
version=$4
fail() { echo "FAIL: $*" >&2; exit 1; }

for each in "$page" "$(dirname "$page")/lumo-inbox.8"; do
    lint=$(mandoc -T lint "$each" 2>&1 || true)
    [ -z "$lint" ] || fail "mandoc -T lint: $lint"
    lint=$(groff -ww -man -z "$each" 2>&1 || true)
    [ -z "$lint" ] || fail "groff -ww: $lint"
    lint=$(MANWIDTH=80 man --warnings -l "$each" 2>&1 >/dev/null || true)
    [ -z "$lint" ] || fail "man --warnings -l: $lint"
done

grep -q "^\.TH LUMO-APP 6 .*\"lumo-app $version\"" "$page" || fail "no version $version in .TH"

# The numbered codes each document lists, one a line, sorted.
from_page=$(awk '/^\.SH /{on = ($0 == ".SH EXIT STATUS")} on && prev == ".TP" && /^\.B [0-9]+$/{print $2} {prev = $0}' "$page" | sort -n)
from_help=$("$program" --help | awk '/^[A-Z]/{on = ($0 == "Exit status:")} on && /^  [0-9]+  /{print $1}' | sort -n)
from_readme=$(awk '/^## /{on = ($0 == "## Exit status")} on && /^\| [0-9]+ \|/{print $2}' "$readme" | sort -n)
[ -n "$from_page" ] || fail "no exit codes found in the manual page"
[ "$from_page" = "$from_help" ] || fail "exit codes: manual page $(echo $from_page), --help $(echo $from_help)"
[ "$from_page" = "$from_readme" ] || fail "exit codes: manual page $(echo $from_page), README $(echo $from_readme)"
echo PASS
