#!/bin/sh
# Runs the cron script against a copy of the sample board: a good run logs the
# report, keeps a dated copy of the download file and stays silent; a failed
# run logs what its status means, speaks on standard error for cron's mail,
# passes the status on and leaves the board. A dry run keeps no copy, and
# KEEP bounds the copies kept.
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
# The copy made before the run, in the default directory beside the log.
set -- "$scratch"/siftlist-kept/*
[ "$#" -eq 1 ] && [ -f "$1" ] || fail "good run: kept copies, expected 1: $*"
case ${1##*/} in
  DLOAD.LST.[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]-[0-9][0-9][0-9][0-9][0-9][0-9]) ;;
  *) fail "good run: the kept copy is named ${1##*/}" ;;
esac
cmp "$source/examples/board/PCB/DLOAD.LST" "$1" ||
  fail "good run: the kept copy is not the download file before the run"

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

# Status 1 after the existence scan: the areas' disks are not there. The result
# line names that message among the causes of status 1.
rm -rf "$board" && cp -R "$source/examples/board" "$board" || fail "cannot copy the sample board"
rm -f "$board"/FILES/*/*
run_script OPTIONS=-p01/01/94
status=$?
[ "$status" -eq 1 ] || fail "no files: status $status, expected 1"
grep -q '^ERROR: No files found in the download directories\.$' "$scratch/err" ||
  fail "no files: the report is not on standard error"
for message in 'Could not find download path file names.' 'No directories in search path list.' \
    'No files found in the download directories.'; do
  tail -n 1 "$log" | grep -q "^---- .* exit status 1: .*\"$message\"" ||
    fail "no files: the result line does not name \"$message\""
done

# Dated copies on a fresh board: each real run keeps one more, a dry run none
# (and says it changed nothing), and KEEP=1 leaves only the newest.
rm -rf "$board" && cp -R "$source/examples/board" "$board" || fail "cannot copy the sample board"
keep=$scratch/kept
copies() {
  (cd "$keep" && for copy in DLOAD.LST.*; do [ -f "$copy" ] && printf '%s\n' "$copy"; done)
}
run_script OPTIONS=-p01/01/94 KEEP_DIR="$keep" || fail "first run: status $?"
run_script OPTIONS=-p01/01/94 KEEP_DIR="$keep" || fail "second run: status $?"
[ "$(copies | wc -l)" -eq 2 ] || fail "two runs kept: $(copies)"
first=$(copies | head -n 1)
second=$(copies | tail -n 1)
cmp "$source/examples/board/PCB/DLOAD.LST" "$keep/$first" ||
  fail "the first copy ($first) is not the download file before the first run"
cmp "$source/tests/install/expected_DLOAD.LST" "$keep/$second" ||
  fail "the second copy ($second) is not the download file before the second run"

cp "$board/PCB/DLOAD.OLD" "$scratch/DLOAD.OLD.before"
run_script OPTIONS="--dry-run -p01/01/94" KEEP_DIR="$keep"
status=$?
[ "$status" -eq 0 ] || fail "dry run: status $status"
[ "$(copies | wc -l)" -eq 2 ] || fail "the dry run kept a copy: $(copies)"
tail -n 1 "$log" | grep -qx -- '---- .* exit status 0: dry run: nothing was changed\.' ||
  fail "dry run: the result line is $(tail -n 1 "$log")"
cmp "$board/PCB/DLOAD.OLD" "$scratch/DLOAD.OLD.before" || fail "the dry run changed DLOAD.OLD"

run_script OPTIONS=-p01/01/94 KEEP_DIR="$keep" KEEP=1 || fail "KEEP=1 run: status $?"
[ "$(copies | wc -l)" -eq 1 ] || fail "KEEP=1 left: $(copies)"
last=$(copies)
[ "$last" != "$first" ] && [ "$last" != "$second" ] ||
  fail "KEEP=1 left the older copy $last, not the newest"

# An unwritable log: the script's own message, under dash and bash alike
# (dash ends a script whose redirection of a built-in fails).
: >"$scratch/file"
for shell in sh dash bash; do
  command -v "$shell" >/dev/null 2>&1 || continue
  env -i PATH=/usr/bin:/bin LC_ALL=C SIFTLIST="$siftlist" DRIVE_C="$board" \
    BOARD_DIR="$board/PCB" LOG_FILE="$scratch/file/siftlist.log" \
    "$shell" "$script" >"$scratch/out" 2>"$scratch/err"
  status=$?
  [ "$status" -eq 2 ] || fail "unwritable log under $shell: status $status, expected 2"
  printf 'siftlist-cron: cannot write the log file %s; check LOG_FILE.\n' \
    "$scratch/file/siftlist.log" | cmp - "$scratch/err" ||
    fail "unwritable log under $shell: standard error is $(cat "$scratch/err")"
done

rm -rf "$scratch"
echo "cron script logged each outcome as expected"
