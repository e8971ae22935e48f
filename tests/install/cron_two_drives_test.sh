#!/bin/sh
# Runs the cron script as a systemd timer or a crontab line would, on a board
# copied from DOS with lower-case host names and a CD-ROM area on drive D:,
# both drives mapped only in the environment and the board directory left to
# the script's default. The run must be silent, end with status 0, leave
# exactly the tree in cron_board/expected, keep a copy of the download file
# beside the log and log exactly cron_board/log (times, the scratch path and
# the program's path masked).
# Usage: cron_two_drives_test.sh SIFTLIST SOURCE_DIR
set -u
siftlist=$1
source=$2
fixture=$source/tests/install/cron_board

scratch=$(mktemp -d "${TMPDIR:-/tmp}/siftlist-cron-drives.XXXXXX") || exit 1
fail() {
  echo "FAIL: $*"
  echo "scratch directory kept: $scratch"
  exit 1
}
root=$scratch/root
cp -R "$fixture/board" "$root" || fail "cannot copy the board"

env -i PATH=/usr/bin:/bin TZ=UTC LC_ALL=C SIFTLIST="$siftlist" \
  SIFTLIST_DRIVE_C="$root/c" SIFTLIST_DRIVE_D="$root/d" \
  OPTIONS=-p01/01/1994 LOG_FILE="$scratch/siftlist.log" \
  sh "$source/examples/siftlist-cron.sh" >"$scratch/out" 2>"$scratch/err"
status=$?

[ "$status" -eq 0 ] || { cat "$scratch/out" "$scratch/err" "$scratch/siftlist.log"; fail "status $status"; }
[ -s "$scratch/out" ] && fail "standard output is not empty: $(cat "$scratch/out")"
[ -s "$scratch/err" ] && fail "standard error is not empty: $(cat "$scratch/err")"
diff -r "$fixture/expected" "$root" || fail "the board differs from the expected tree"
# cmp, not diff: the CR bytes of every line must be as expected too.
for file in $(cd "$fixture/expected" && find . -type f); do
  cmp "$fixture/expected/$file" "$root/$file" || fail "$file differs"
done

# The dated copy of the download file found in lower case, beside the log.
set -- "$scratch"/siftlist-kept/dload.lst.*
[ "$#" -eq 1 ] && cmp "$fixture/board/c/pcb/dload.lst" "$1" ||
  fail "no copy of c/pcb/dload.lst beside the log: $*"

sed -e "s|$scratch/root|@ROOT@|g" -e "s|$siftlist|siftlist|g" \
  -e 's/^\(====\|----\) [0-9]\{4\}-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] /\1 STAMP /' \
  -e 's/^Time Elapsed:  [0-9][0-9]* seconds\.$/Time Elapsed:  N seconds./' \
  "$scratch/siftlist.log" >"$scratch/log.masked"
cmp "$fixture/log" "$scratch/log.masked" || {
  diff -u "$fixture/log" "$scratch/log.masked"
  fail "the log differs"
}

rm -rf "$scratch"
echo "cron script pruned the two-drive lower-case board as expected"
