#!/bin/sh
# siftlist-cron.sh: nightly pruning of a PCBoard download file with Siftlist.
#
# Maps the board's drives to host directories, runs siftlist in the directory
# that holds PCBOARD.DAT, and appends the console report (standard output and
# standard error) with a timestamp to a log file, followed by a line that says
# what the exit status means and what to do about it.
#
# Drives: DRIVE_C below maps C:. Every other drive the board's files name
# (a CD-ROM area on D:, say) needs its own SIFTLIST_DRIVE_X variable; each
# SIFTLIST_DRIVE_X of the script's environment reaches siftlist as it is,
# and the log's header line names every mapped drive. A drive left unmapped
# stops the run with "Drive X: is not mapped" before anything changes.
#
# Log: each line is appended to LOG_FILE by a fresh open, so the log can be
# rotated between runs by renaming it (logrotate's "create"); the next run
# starts a new file. examples/logrotate/siftlist is a snippet for that.
#
# On success the script prints nothing. On failure it prints a short notice
# and the report on standard error and exits with siftlist's own status
# (1, 253, 254 or 255; 2 when the script itself cannot start the run). cron
# mails the operator whatever a job prints, and the exit status shows the
# failure to anything else that runs the script.
#
# Run it as the board's own user. Siftlist refuses ("Others can write to
# PATH", exit status 255) a board directory or PCBOARD.DAT that every user can
# write, and, as root, one that another account could change: run it as the
# account that owns the board and chmod o-w the path it names.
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
#
# examples/systemd/ holds a service and a timer that run this script nightly
# with its settings in an environment file instead.

# ---- Settings ---------------------------------------------------------------
# Host directory that stands for drive C: in the board's files (C:\PCB\...);
# SIFTLIST_DRIVE_C of the environment when DRIVE_C is not given.
DRIVE_C=${DRIVE_C:-${SIFTLIST_DRIVE_C:-/srv/bbs}}
# Other drives, one line each, for instance a CD-ROM area on D::
#   export SIFTLIST_DRIVE_D=/mnt/cdrom
# Directory that holds PCBOARD.DAT. siftlist runs there and writes its
# temporary files (DOWNLOAD.$$$, and DLX.$$$ with -s) there. Its last part
# is found without regard to letter case, as DOS names are: the default
# finds $DRIVE_C/pcb on a board copied with lower-case names.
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

# The board directory as written, else an entry of its parent whose name
# differs from it only in letter case.
if [ ! -d "$BOARD_DIR" ]; then
  wanted=$(basename -- "$BOARD_DIR" | LC_ALL=C tr '[:lower:]' '[:upper:]')
  for entry in "$(dirname -- "$BOARD_DIR")"/*; do
    name=$(basename -- "$entry" | LC_ALL=C tr '[:lower:]' '[:upper:]')
    if [ "$name" = "$wanted" ] && [ -d "$entry" ]; then
      BOARD_DIR=$entry
      break
    fi
  done
fi

if ! cd "$BOARD_DIR" 2>/dev/null; then
  give_up "cannot change to the board directory $BOARD_DIR; check BOARD_DIR."
fi

report=$(mktemp "${TMPDIR:-/tmp}/siftlist-cron.XXXXXX") ||
  give_up "cannot make a temporary file for the report; check TMPDIR."
trap 'rm -f "$report"' 0
trap 'exit 2' HUP INT TERM

SIFTLIST_DRIVE_C=$DRIVE_C
export SIFTLIST_DRIVE_C
# Every drive mapped in the environment, C: first, for the log's header line.
drives="C: at $DRIVE_C"
for letter in $(env | LC_ALL=C sed -n 's/^SIFTLIST_DRIVE_\([A-Z]\)=.*/\1/p' | LC_ALL=C sort -u); do
  [ "$letter" = C ] && continue
  drives="$drives, $letter: at $(printenv "SIFTLIST_DRIVE_$letter")"
done

log "==== $(stamp) $SIFTLIST $OPTIONS in $BOARD_DIR with $drives"
# OPTIONS is split into words but never expanded as a pattern, so a path list
# file given as "-l *.pth" reaches siftlist as typed.
set -f
# shellcheck disable=SC2086
"$SIFTLIST" $OPTIONS >"$report" 2>&1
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
    meaning="a file or directory could not be found, opened, read or written, or a download directory was not available; the report names it. After \"Download directory not available\" mount the disk or share, or correct the directory line; run with --allow-missing in OPTIONS only for areas removed on purpose. Otherwise check PCBOARD.DAT and the names on its lines 31 and 46, DRIVE_C and the other SIFTLIST_DRIVE_X settings, permissions and free disk space. The download file keeps its previous content." ;;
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
