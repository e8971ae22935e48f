#!/bin/sh
# Runs the cron script against a copy of the sample board: a good run logs the
# report and stays silent; a failed run logs what its status means, speaks on
# standard error for cron's mail, passes the status on and leaves the board.
# Usage: cron_script_test.sh SIFTLIST SOURCE_DIR
set -u
siftlist=$1
source=$2
script=$source/examples/siftlist-cron.sh

scratch=$(mktemp -d "${TMPDIR:-/tmp}/siftlist-cron.XXXXXX") || exit 1
fail() {
  echo "FAIL: $*"
  echo "scratch directory kept: $scratch"
  exit 1
}
board=$scratch/board
log=$scratch/siftlist.log
cp -R "$source/examples/board" "$board" || fail "cannot copy the sample board"

# Runs the script with the settings given as NAME=value arguments.
run_script() {
  env -i PATH=/usr/bin:/bin TZ=UTC LC_ALL=C SIFTLIST="$siftlist" \
    DRIVE_C="$board" BOARD_DIR="$board/PCB" LOG_FILE="$log" "$@" \
    sh "$script" >"$scratch/out" 2>"$scratch/err"
}

run_script OPTIONS=-p01/01/94
status=$?
[ "$status" -eq 0 ] || { cat "$scratch/out" "$scratch/err"; fail "good run: status $status"; }
[ -s "$scratch/out" ] || [ -s "$scratch/err" ] && fail "good run printed something"
grep -q "^==== .* in $board/PCB with C: at $board\$" "$log" || fail "no header line in the log"
grep -q '^Entries Remaining:        21$' "$log" || fail "no report in the log"
grep -q '^---- .* exit status 0: ok' "$log" || fail "no result line in the log"
cmp "$source/tests/install/expected_DLOAD.LST" "$board/PCB/DLOAD.LST" ||
  fail "good run did not prune the download file"

run_script OPTIONS=-x
status=$?
[ "$status" -eq 253 ] || fail "bad option: status $status, expected 253"
grep -q 'Error: Invalid command line argument, -x\.' "$scratch/err" ||
  fail "bad option: the report is not on standard error"
grep -q '^---- .* exit status 253: invalid option' "$log" || fail "bad option: no result line"
[ "$(grep -c '^====' "$log")" -eq 2 ] || fail "the second run did not append to the log"
cmp "$source/tests/install/expected_DLOAD.LST" "$board/PCB/DLOAD.LST" ||
  fail "bad option: the download file changed"

# Drive C: mapped to an empty directory: the area file cannot be opened.
mkdir "$scratch/empty"
run_script OPTIONS=-p01/01/94 DRIVE_C="$scratch/empty"
status=$?
[ "$status" -eq 255 ] || fail "unmapped board: status $status, expected 255"
grep -q '^---- .* exit status 255: a file or directory could not be' "$log" ||
  fail "unmapped board: no result line"

run_script BOARD_DIR="$scratch/nowhere"
status=$?
[ "$status" -eq 2 ] || fail "missing board directory: status $status, expected 2"
grep -q "cannot change to the board directory $scratch/nowhere" "$log" ||
  fail "missing board directory: not logged"
[ -s "$scratch/err" ] || fail "missing board directory: nothing for cron's mail"

rm -rf "$scratch"
echo "cron script logged each outcome as expected"
