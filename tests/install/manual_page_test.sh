#!/bin/sh
# Renders the manual page and fails on any word groff has to say about it.
# Usage: manual_page_test.sh GROFF PAGE
set -u
groff=$1
page=$2
warnings=$("$groff" -man -Tutf8 -ww -z "$page" 2>&1 >/dev/null)
status=$?
if [ "$status" -ne 0 ] || [ -n "$warnings" ]; then
  printf 'groff exited %s on %s:\n%s\n' "$status" "$page" "$warnings"
  exit 1
fi
# Every section an operator looks for is there.
for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES \
    'EXIT STATUS' EXAMPLES DIAGNOSTICS 'SEE ALSO'; do
  if ! grep -q "^\.SH \"\{0,1\}$section\"\{0,1\}\$" "$page"; then
    echo "section $section is missing from $page"
    exit 1
  fi
done
echo "$page renders cleanly"
