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
# For a board that DOSBox already runs, one variable does instead:
# SIFTLIST_DOSBOX_CONF names DOSBox's configuration file, whose [autoexec]
# mount lines map every drive as DOSBox mounts it; DRIVE_C then has no
# default, and BOARD_DIR must be given.
#
# Log: each line is appended to LOG_FILE by a fresh open, so the log can be
# rotated between runs by renaming it (logrotate's "create"); the next run
# starts a new file. examples/logrotate/siftlist is a snippet for that.
#
# Kept copies: before each real run (not a --dry-run) the script copies the
# download file to KEEP_DIR under its name and the date and time of the run,
# DLOAD.LST.2026-03-01-043001 say, and removes all but the newest KEEP of
# them. siftlist's own .OLD backup holds only the file before the last run;
# these go back a week by default. When the copy cannot be made the script
# stops before siftlist runs.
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
# A board that DOSBox runs: DOSBox's configuration file, whose [autoexec]
# mount lines ("mount c ~/bbs") map the drives. A drive that DRIVE_C or a
# SIFTLIST_DRIVE_X variable maps as well is taken from that instead.
#   export SIFTLIST_DOSBOX_CONF=$HOME/.dosbox/dosbox-0.74-3.conf
# Host directory that stands for drive C: in the board's files (C:\PCB\...);
# SIFTLIST_DRIVE_C of the environment when DRIVE_C is not given, else
# /srv/bbs unless SIFTLIST_DOSBOX_CONF is given.
DRIVE_C=${DRIVE_C:-${SIFTLIST_DRIVE_C:-}}
[ -n "$DRIVE_C" ] || [ -n "${SIFTLIST_DOSBOX_CONF:-}" ] || DRIVE_C=/srv/bbs
# Other drives, one line each, for instance a CD-ROM area on D::
#   export SIFTLIST_DRIVE_D=/mnt/cdrom
# Directory that holds PCBOARD.DAT. siftlist runs there and writes its
# temporary files (DOWNLOAD.$$$, and DLX.$$$ with -s) there. Its last part
# is found without regard to letter case, as DOS names are: the default
# finds $DRIVE_C/pcb on a board copied with lower-case names. Without
# DRIVE_C (drives from SIFTLIST_DOSBOX_CONF) it must be given.
BOARD_DIR=${BOARD_DIR:-${DRIVE_C:+$DRIVE_C/PCB}}
# Options for siftlist: -o365 drops the entries more than a year old and,
# with the file existence scan, those whose file is gone. An empty value
# runs siftlist with no options.
OPTIONS=${OPTIONS--o365}
# Log file that each run's report is appended to.
LOG_FILE=${LOG_FILE:-/var/log/siftlist.log}
# The download file (line 46 of PCBOARD.DAT) as a host path, for the dated
# copies. Empty: the DLOAD.LST of BOARD_DIR, found without regard to letter
# case.
DOWNLOAD_FILE=${DOWNLOAD_FILE:-}
# Directory of the dated copies of the download file; made when missing.
KEEP_DIR=${KEEP_DIR:-$(dirname -- "$LOG_FILE")/siftlist-kept}
# How many dated copies to keep; older ones are removed. 0 keeps none.
KEEP=${KEEP:-7}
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

# The log is tried in a subshell: a redirection that fails on a built-in
# such as ":" ends the whole script under dash, before its own message.
if ! (: >>"$LOG_FILE") 2>/dev/null; then
  printf 'siftlist-cron: cannot write the log file %s; check LOG_FILE.\n' \
    "$LOG_FILE" >&2
  exit 2
fi

# Whether PATH is a directory (TYPE d) or a regular file (TYPE f).
is_type() {
  if [ "$1" = d ]; then [ -d "$2" ]; else [ -f "$2" ]; fi
}

# Prints PATH as written when it is of TYPE (d or f), else an entry of its
# parent directory of that type whose name differs from it only in letter
# case, else PATH as written.
any_case() {
  if ! is_type "$1" "$2"; then
    wanted=$(basename -- "$2" | LC_ALL=C tr '[:lower:]' '[:upper:]')
    for entry in "$(dirname -- "$2")"/*; do
      name=$(basename -- "$entry" | LC_ALL=C tr '[:lower:]' '[:upper:]')
      if [ "$name" = "$wanted" ] && is_type "$1" "$entry"; then
        printf '%s\n' "$entry"
        return
      fi
    done
  fi
  printf '%s\n' "$2"
}

[ -n "$BOARD_DIR" ] ||
  give_up "BOARD_DIR is not set; with the drives from SIFTLIST_DOSBOX_CONF, set it to the directory that holds PCBOARD.DAT."
BOARD_DIR=$(any_case d "$BOARD_DIR")

if ! cd "$BOARD_DIR" 2>/dev/null; then
  give_up "cannot change to the board directory $BOARD_DIR; check BOARD_DIR."
fi

report=$(mktemp "${TMPDIR:-/tmp}/siftlist-cron.XXXXXX") ||
  give_up "cannot make a temporary file for the report; check TMPDIR."
trap 'rm -f "$report"' 0
trap 'exit 2' HUP INT TERM

# Every drive mapped in the environment, C: first, then the DOSBox
# configuration for the rest, for the log's header line.
drives=
if [ -n "$DRIVE_C" ]; then
  SIFTLIST_DRIVE_C=$DRIVE_C
  export SIFTLIST_DRIVE_C
  drives="C: at $DRIVE_C"
fi
for letter in $(env | LC_ALL=C sed -n 's/^SIFTLIST_DRIVE_\([A-Z]\)=.*/\1/p' | LC_ALL=C sort -u); do
  [ "$letter" = C ] && continue
  drives="${drives:+$drives, }$letter: at $(printenv "SIFTLIST_DRIVE_$letter")"
done
if [ -n "${SIFTLIST_DOSBOX_CONF:-}" ]; then
  export SIFTLIST_DOSBOX_CONF
  if [ -n "$drives" ]; then
    drives="$drives, the other drives as $SIFTLIST_DOSBOX_CONF mounts them"
  else
    drives="the drives as $SIFTLIST_DOSBOX_CONF mounts them"
  fi
fi

# OPTIONS is split into words but never expanded as a pattern, so a path list
# file given as "-l *.pth" reaches siftlist as typed.
set -f
# A run that changes nothing keeps no copy: --dry-run, or --help and
# --version, which answer and run nothing.
real_run=yes
dry_run=no
# shellcheck disable=SC2086
for word in $OPTIONS; do
  case $word in
    --dry-run) real_run=no dry_run=yes ;;
    --help | --version) real_run=no ;;
  esac
done
set +f

case $KEEP in
  '' | *[!0-9]*) give_up "KEEP is $KEEP, not a number of copies; check KEEP." ;;
esac
if [ "$real_run" = yes ] && [ "$KEEP" -gt 0 ]; then
  [ -n "$DOWNLOAD_FILE" ] || DOWNLOAD_FILE=$(any_case f "$BOARD_DIR/DLOAD.LST")
  [ -f "$DOWNLOAD_FILE" ] ||
    give_up "no download file at $DOWNLOAD_FILE to keep a copy of; check DOWNLOAD_FILE."
  mkdir -p -- "$KEEP_DIR" 2>/dev/null ||
    give_up "cannot make the directory $KEEP_DIR for the kept copies; check KEEP_DIR."
  # The name sorts by time; a second run within the same second gets -1, -2, ...
  kept=$KEEP_DIR/$(basename -- "$DOWNLOAD_FILE").$(date '+%Y-%m-%d-%H%M%S')
  copy=$kept
  count=0
  while [ -e "$copy" ]; do
    count=$((count + 1))
    copy=$kept-$count
  done
  cp -p -- "$DOWNLOAD_FILE" "$copy" 2>/dev/null || {
    rm -f -- "$copy"
    give_up "cannot copy $DOWNLOAD_FILE to $copy; check KEEP_DIR and its free space."
  }
  # All but the newest KEEP copies of this download file go: their names
  # sort in the order of their times.
  (
    LC_ALL=C
    set -- "$KEEP_DIR/$(basename -- "$DOWNLOAD_FILE")".[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]-[0-9][0-9][0-9][0-9][0-9][0-9]*
    while [ "$#" -gt "$KEEP" ]; do
      rm -f -- "$1"
      shift
    done
  )
fi

log "==== $(stamp) $SIFTLIST $OPTIONS in $BOARD_DIR with $drives"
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
    if [ "$dry_run" = yes ]; then
      meaning="dry run: nothing was changed."
    else
      meaning="ok: the download file was pruned; the previous one is kept as its .OLD backup."
    fi ;;
  1)
    meaning="no download directory to scan, or no file in them: the area file named on line 31 of PCBOARD.DAT names no download path file (\"Could not find download path file names.\"), the download path files or the path list file given with -l hold no usable line (\"No directories in search path list.\"), or the existence scan found no file at all (\"No files found in the download directories.\"): a disk of the file areas is most likely not mounted, or a SIFTLIST_DRIVE_X setting points at the wrong directory. Check those files and mounts, or add -n to OPTIONS to prune by age alone. The download file was not changed." ;;
  253)
    meaning="invalid option, or too many files: correct OPTIONS (see siftlist(1)); after \"Too many files for quick mode\" add -s to OPTIONS; after \"Too many files to handle\" split the directories into path list files (-l). The download file was not changed." ;;
  254)
    meaning="not enough memory: raise the memory limit of this job (ulimit -v) or add -s to OPTIONS. The download file was not changed." ;;
  255)
    meaning="a file or directory could not be found, opened, read or written, or a download directory was not available; the report names it. After \"Download directory not available\" mount the disk or share, or correct the directory line; run with --allow-missing in OPTIONS only for areas removed on purpose. Otherwise check PCBOARD.DAT and the names on its lines 31 and 46, DRIVE_C and the other SIFTLIST_DRIVE_X settings (or SIFTLIST_DOSBOX_CONF and its mount lines), permissions and free disk space. The download file keeps its previous content." ;;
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
