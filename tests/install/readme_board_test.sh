#!/bin/sh
# Follows the README's "A board from scratch" as a new operator would: runs its
# commands (the first sh block of that section) in a scratch home directory,
# with the built program and the source tree's make_index.py, and checks that
# the dry run prints what the README shows and that the real run then keeps
# the entries the README names.
# Usage: readme_board_test.sh SIFTLIST SOURCE_DIR
set -u
siftlist=$1
source=$2
readme=$source/README.md

scratch=$(mktemp -d "${TMPDIR:-/tmp}/siftlist-readme-board.XXXXXX") || exit 1
fail() {
  echo "FAIL: $*"
  echo "scratch directory kept: $scratch"
  exit 1
}
# The Nth code block (sh or plain) of the section.
block() {
  awk -v want="$1" '/^## / { on = ($0 == "## A board from scratch"); next }
                    on && /^```/ { if (inside) { inside = 0; n++ } else inside = 1; next }
                    on && inside && n == want - 1' "$readme"
}
block 1 | sed "s|/usr/share/doc/siftlist/examples/make_index.py|$source/examples/make_index.py|" \
  >"$scratch/commands.sh"
grep -q 'siftlist --dry-run' "$scratch/commands.sh" || fail "no commands found in the section"
mkdir "$scratch/home" "$scratch/bin" && ln -s "$siftlist" "$scratch/bin/siftlist" ||
  fail "cannot make the scratch home"
# The commands must work with the awk that stock Debian ships, mawk, whatever awk this
# machine has first on PATH (gawk accepts more than POSIX awk does).
if command -v mawk >/dev/null; then
  ln -s "$(command -v mawk)" "$scratch/bin/awk" || fail "cannot put mawk first on PATH"
else
  echo "note: mawk is not installed; the commands run with this machine's own awk"
fi

env -i HOME="$scratch/home" PATH="$scratch/bin:/usr/bin:/bin" TZ=UTC LC_ALL=C \
  sh -e "$scratch/commands.sh" >"$scratch/out" 2>"$scratch/err"
status=$?
[ "$status" -eq 0 ] && [ ! -s "$scratch/err" ] || {
  cat "$scratch/out" "$scratch/err"
  fail "the commands ended with status $status"
}
block 2 >"$scratch/shown"
sed -n '/^Filtering:/,/^Dry run/p' "$scratch/out" | cmp - "$scratch/shown" || {
  diff -u "$scratch/shown" "$scratch/out"
  fail "the dry run does not print what the README shows"
}

board=$scratch/home/myboard
(cd "$board/PCB" && env -i PATH="$scratch/bin:/usr/bin:/bin" TZ=UTC LC_ALL=C \
  SIFTLIST_DRIVE_C="$board" SIFTLIST_DRIVE_D="$board/CDROM" siftlist -p01/01/2000 \
  >"$scratch/out" 2>"$scratch/err") || { cat "$scratch/out" "$scratch/err"; fail "the run failed"; }
[ "$(cut -d, -f1 "$board/PCB/DLOAD.LST" | tr -d '\n')" = 245 ] ||
  fail "DLOAD.LST kept $(cut -d, -f1 "$board/PCB/DLOAD.LST" | tr '\n' ' '), not entries 2, 4 and 5"
[ "$(wc -l <"$board/PCB/DLOAD.OLD")" -eq 5 ] || fail "DLOAD.OLD does not hold all five entries"

rm -rf "$scratch"
echo "the README's board from scratch works as the README says"
