#!/bin/sh
# siftlist-cron.sh: nightly pruning of a PCBoard download file with Siftlist.
#
# Maps drive C: to the board's host directory, runs siftlist in the directory
# that holds PCBOARD.DAT, and appends the console report (standard output and
# standard error) with a timestamp to a log file, followed by a line that says
# what the exit status means and what to do about it.
#
# On success the script prints nothing. On failure it prints a short notice
# and the report on standard error and exits with siftlist's own status
# (1, 253, 254 or 255; 2 when the script itself cannot start the run). cron
# mails the operator whatever a job prints, and the exit status shows the
# failure to anything else that runs the script.
#
# Crontab line, every night at 04:30 (crontab -e as the board's user):
#
#   30 4 * * *  /usr/local/bin/siftlist-cron.sh
#
# Copy the script (installed under /usr/share/doc/siftlist/examples/) to a
# place of your own and edit the settings below. Each may also be given in
# the environment, for instance on the crontab line:
#
#   30 4 * * *  OPTIONS=-o730 /usr/local/bin/siftlist-cron.sh

# ---- Settings ---------------------------------------------------------------
# Host directory that stands for drive C: in the board's files (C:\PCB\...).
DRIVE_C=${DRIVE_C:-/srv/bbs}
# Directory that holds PCBOARD.DAT. siftlist runs there and writes its
# temporary files (DOWNLOAD.$$$, and DLX.$$$ with -s) there.
BOARD_DIR=${BOARD_DIR:-$DRIVE_C/PCB}
# Options for siftlist: -o365 drops the entries more than a year old and,
# with the file existence scan, those whose file is gone. An empty value
# runs siftlist with no options.
OPTIONS=${OPTIONS--o365}
# Log file that each run's report is appended to.
LOG_FILE=${LOG_FILE:-/var/log/siftlist.log}
# The program. cron's PATH is short: name it in full when it is not in
# /usr/bin or /bin.
SIFTLIST=${SIFTLIST:-siftlist}
# -----------------------------------------------------------------------------

stamp() {
  date '+%Y-%m-%d %H:%M:%S'
}

log() {
  printf '%s\n' "$*" >>"$LOG_FILE"
}

# Failures of the script itself, before siftlist has run.
give_up() {
  log "---- $(stamp) siftlist-cron: $1"
  printf 'siftlist-cron: %s\n' "$1" >&2
  exit 2
}

if ! : >>"$LOG_FILE"; then
  printf 'siftlist-cron: cannot write the log file %s; check LOG_FILE.\n' \
    "$LOG_FILE" >&2
  exit 2
fi

if ! cd "$BOARD_DIR" 2>/dev/null; then
  give_up "cannot change to the board directory $BOARD_DIR; check BOARD_DIR."
fi

report=$(mktemp "${TMPDIR:-/tmp}/siftlist-cron.XXXXXX") ||
  give_up "cannot make a temporary file for the report; check TMPDIR."
trap 'rm -f "$report"' 0
trap 'exit 2' HUP INT TERM

log "==== $(stamp) $SIFTLIST $OPTIONS in $BOARD_DIR with C: at $DRIVE_C"
# OPTIONS is split into words but never expanded as a pattern, so a path list
# file given as "-l *.pth" reaches siftlist as typed.
set -f
# shellcheck disable=SC2086
SIFTLIST_DRIVE_C=$DRIVE_C "$SIFTLIST" $OPTIONS >"$report" 2>&1
status=$?
set +f

cat "$report" >>"$LOG_FILE"
# Some messages end without a line break; keep the result on a line of its own.
if [ -n "$(tail -c 1 "$report")" ]; then
  log ""
fi

case $status in
  0)
    meaning="ok: the download file was pruned; the previous one is kept as its .OLD backup." ;;
  1)
    meaning="no download directory to scan: the area file named on line 31 of PCBOARD.DAT names no download path file, or the path list file given with -l has no usable line. Check those files, or add -n to OPTIONS to prune by age alone. The download file was not changed." ;;
  253)
    meaning="invalid option, or too many files: correct OPTIONS (see siftlist(1)); after \"Too many files for quick mode\" add -s to OPTIONS; after \"Too many files to handle\" split the directories into path list files (-l). The download file was not changed." ;;
  254)
    meaning="not enough memory: raise the memory limit of this job (ulimit -v) or add -s to OPTIONS. The download file was not changed." ;;
  255)
    meaning="a file or directory could not be found, opened, read or written; the report names it. Check PCBOARD.DAT and the names on its lines 31 and 46, DRIVE_C, permissions and free disk space. The download file keeps its previous content." ;;
  126 | 127)
    meaning="the program $SIFTLIST could not be run: set SIFTLIST to its full path." ;;
  *)
    meaning="unexpected exit status; siftlist may have been killed. Compare the download file with its .OLD backup and keep this log." ;;
esac
log "---- $(stamp) exit status $status: $meaning"

if [ "$status" -ne 0 ]; then
  {
    printf 'siftlist-cron: siftlist failed in %s with exit status %s: %s\n' \
      "$BOARD_DIR" "$status" "$meaning"
    printf 'Its report (also in %s):\n' "$LOG_FILE"
    cat "$report"
  } >&2
fi
exit "$status"
