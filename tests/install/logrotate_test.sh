#!/bin/sh
# Rotates a cron script log with the snippet of examples/logrotate, its user
# and group set to the present user's, then runs the script once more: the
# old report stays in the rotated file and the new run starts the new log.
# Without logrotate the test reports itself skipped (exit status 77).
# Usage: logrotate_test.sh SIFTLIST SOURCE_DIR
set -u
siftlist=$1
source=$2
logrotate=$(command -v logrotate || command -v /usr/sbin/logrotate) || {
  echo "SKIPPED: logrotate is not installed, so the snippet is not checked"
  exit 77
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/siftlist-logrotate.XXXXXX") || exit 1
fail() {
  echo "FAIL: $*"
  echo "scratch directory kept: $scratch"
  exit 1
}
log=$scratch/siftlist.log
board=$scratch/board
cp -R "$source/examples/board" "$board" || fail "cannot copy the sample board"
run_script() {
  env -i PATH=/usr/bin:/bin TZ=UTC LC_ALL=C SIFTLIST="$siftlist" \
    SIFTLIST_DRIVE_C="$board" OPTIONS="$1" LOG_FILE="$log" \
    sh "$source/examples/siftlist-cron.sh" >/dev/null 2>&1
}

run_script -p01/01/94 || fail "the first run failed"
grep -q '^---- .* exit status 0: ok' "$log" || fail "the first run is not logged"
cp "$log" "$scratch/first.log"

# The snippet rotates the script's default log and the one of the systemd
# unit's environment file.
unit_log=$(sed -n 's/^LOG_FILE=//p' "$source/examples/systemd/siftlist.env")
grep -qx "/var/log/siftlist.log $unit_log {" "$source/examples/logrotate/siftlist" ||
  fail "the snippet does not rotate /var/log/siftlist.log and $unit_log"
sed -e "s|^/var/log/siftlist.log $unit_log {|$log {|" \
  -e "s|create 0640 bbs bbs|create 0640 $(id -un) $(id -gn)|" \
  "$source/examples/logrotate/siftlist" >"$scratch/siftlist.conf"
"$logrotate" -f -s "$scratch/state" "$scratch/siftlist.conf" >"$scratch/rotate.out" 2>&1 || {
  cat "$scratch/rotate.out"
  fail "logrotate failed"
}
cmp "$scratch/first.log" "$log.1" || fail "the rotated log does not hold the first run"
[ -f "$log" ] && [ ! -s "$log" ] || fail "logrotate did not create an empty log"
[ "$(stat -c %a "$log")" = 640 ] || fail "the new log's mode is $(stat -c %a "$log")"

run_script -x
grep -q '^==== ' "$log" || fail "the next run did not write to the new log"
grep -q 'exit status 253' "$log" || fail "the next run's result is not in the new log"
cmp "$scratch/first.log" "$log.1" || fail "the next run wrote to the rotated log"

rm -rf "$scratch"
echo "the log rotates and the next run starts the new file"
