#!/bin/sh
# Runs the cron script on the two-drive lower-case board with its drives
# mapped only by a DOSBox configuration (SIFTLIST_DOSBOX_CONF, no
# SIFTLIST_DRIVE_X at all): the run must leave the same tree and log the
# same report as the run with one variable per drive, its header naming the
# configuration. Without BOARD_DIR the script must stop with status 2 and
# say why, before anything runs.
# Usage: cron_dosbox_conf_test.sh SIFTLIST SOURCE_DIR
set -u
siftlist=$1
source=$2
fixture=$source/tests/install/cron_board

scratch=$(mktemp -d "${TMPDIR:-/tmp}/siftlist-cron-dosbox.XXXXXX") || exit 1
fail() {
  echo "FAIL: $*"
  echo "scratch directory kept: $scratch"
  exit 1
}
root=$scratch/root
cp -R "$fixture/board" "$root" || fail "cannot copy the board"
conf=$scratch/dosbox-0.74-3.conf
printf '[sdl]\noutput=surface\n\n[autoexec]\nmount c ~/root/c\nmount d "%s" -t cdrom\nc:\ncd \\pcb\n' \
  "$root/d" >"$conf"

run_script() {
  env -i PATH=/usr/bin:/bin TZ=UTC LC_ALL=C HOME="$scratch" SIFTLIST="$siftlist" \
    SIFTLIST_DOSBOX_CONF="$conf" OPTIONS=-p01/01/1994 LOG_FILE="$scratch/siftlist.log" \
    "$@" sh "$source/examples/siftlist-cron.sh" >"$scratch/out" 2>"$scratch/err"
}

run_script
status=$?
[ "$status" -eq 2 ] || fail "no BOARD_DIR gave status $status"
grep -qF 'siftlist-cron: BOARD_DIR is not set; with the drives from SIFTLIST_DOSBOX_CONF, set it to the directory that holds PCBOARD.DAT.' \
  "$scratch/err" || fail "no BOARD_DIR: the script does not say why: $(cat "$scratch/err")"
diff -r "$fixture/board" "$root" || fail "the board changed although nothing ran"
rm -f "$scratch/siftlist.log"

run_script BOARD_DIR="$root/c/PCB"
status=$?
[ "$status" -eq 0 ] || { cat "$scratch/out" "$scratch/err" "$scratch/siftlist.log"; fail "status $status"; }
[ -s "$scratch/out" ] && fail "standard output is not empty: $(cat "$scratch/out")"
[ -s "$scratch/err" ] && fail "standard error is not empty: $(cat "$scratch/err")"
diff -r "$fixture/expected" "$root" || fail "the board differs from the expected tree"
for file in $(cd "$fixture/expected" && find . -type f); do
  cmp "$fixture/expected/$file" "$root/$file" || fail "$file differs"
done

# The log is the one of the run mapped by variables, but for its header.
sed -e "s|$scratch/root|@ROOT@|g" -e "s|$scratch|@SCRATCH@|g" -e "s|$siftlist|siftlist|g" \
  -e 's/^\(====\|----\) [0-9]\{4\}-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] /\1 STAMP /' \
  -e 's/^Time Elapsed:  [0-9][0-9]* seconds\.$/Time Elapsed:  N seconds./' \
  "$scratch/siftlist.log" >"$scratch/log.masked"
{
  echo '==== STAMP siftlist -p01/01/1994 in @ROOT@/c/pcb with the drives as @SCRATCH@/dosbox-0.74-3.conf mounts them'
  sed 1d "$fixture/log"
} >"$scratch/log.expected"
cmp "$scratch/log.expected" "$scratch/log.masked" || {
  diff -u "$scratch/log.expected" "$scratch/log.masked"
  fail "the log differs"
}

rm -rf "$scratch"
echo "cron script pruned the board whose drives a DOSBox configuration maps"
