#!/bin/sh
# Checks the sandbox of examples/systemd/siftlist.service:
# - systemd-analyze security --offline=true rates it 2.5 or better ("OK");
# - its system call filter still lets a run make the calls it needs
#   (fchown, fchmod, flock, fcntl), and /proc is not cut down to the
#   process's own entries (the run reads /proc/meminfo);
# - every file that siftlist-cron.sh and siftlist write, with the settings of
#   siftlist.env (and again with its commented examples for the kept copies),
#   lies under the unit's writable paths. The script runs against the sample
#   board under a scratch root that stands for /, so no systemd is needed.
# Without systemd-analyze the test reports itself skipped (exit status 77).
# Usage: systemd_sandbox_test.sh SIFTLIST SOURCE_DIR
set -u
siftlist=$1
source=$2
unit_dir=$source/examples/systemd
if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "SKIPPED: systemd-analyze is not installed, so the unit's sandbox is not checked"
  exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/siftlist-sandbox.XXXXXX") || exit 1
fail() {
  echo "FAIL: $*"
  echo "scratch directory kept: $scratch"
  exit 1
}
unit=$scratch/siftlist.service
sed -e "s|^ExecStart=.*|ExecStart=$source/examples/siftlist-cron.sh|" \
  -e "s|^EnvironmentFile=.*|EnvironmentFile=$unit_dir/siftlist.env|" \
  "$unit_dir/siftlist.service" >"$unit" || fail "cannot copy the unit"

# ---- The rating -------------------------------------------------------------
systemd-analyze security --offline=true --no-pager "$unit" >"$scratch/security" 2>&1
rating=$(sed -n 's/^→ Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p' "$scratch/security")
[ -n "$rating" ] || { cat "$scratch/security"; fail "no overall exposure level"; }
awk -v rating="$rating" 'BEGIN { exit !(rating <= 2.5) }' || {
  cat "$scratch/security"
  fail "the unit is rated $rating, above 2.5"
}

# ---- What a run needs -------------------------------------------------------
# The filter's lines in order: a line adds its calls, a line after "~" takes
# them away; a group (@name) stands for its calls and those of its groups.
expand() {
  for word in $(systemd-analyze syscall-filter --no-pager "$1" | sed -e '1d' -e '/^ *#/d'); do
    case $word in
      @*) expand "$word" ;;
      *) echo "$word" ;;
    esac
  done
}
: >"$scratch/allowed"
sed -n 's/^SystemCallFilter=//p' "$unit" >"$scratch/filter"
[ -s "$scratch/filter" ] || fail "the unit has no system call filter"
while IFS= read -r line; do
  case $line in
    '~'*)
      for word in ${line#\~}; do expand "$word"; done | sort -u >"$scratch/denied"
      sort -u "$scratch/allowed" | comm -23 - "$scratch/denied" >"$scratch/kept"
      mv "$scratch/kept" "$scratch/allowed"
      ;;
    *) for word in $line; do expand "$word"; done >>"$scratch/allowed" ;;
  esac
done <"$scratch/filter"
for call in fchown fchmod flock fcntl openat rename linkat unlinkat fsync; do
  grep -qx "$call" "$scratch/allowed" || fail "the system call filter denies $call"
done
grep -q '^ProcSubset=pid' "$unit" && fail "ProcSubset=pid hides /proc/meminfo"

# ---- Where a run writes -----------------------------------------------------
# The writable paths: ReadWritePaths= (a leading - or + only changes how a
# missing path is taken), LogsDirectory= under /var/log, and a private /tmp.
writable=$(
  sed -n 's/^ReadWritePaths=//p' "$unit" | tr ' ' '\n' | sed 's/^[-+]*//'
  sed -n 's/^LogsDirectory=//p' "$unit" | tr ' ' '\n' | sed 's|^|/var/log/|'
  grep -qx 'PrivateTmp=yes' "$unit" && printf '%s\n' /tmp /var/tmp
)
under_writable() {
  for dir in $writable; do
    case $1 in
      "$dir" | "$dir"/*) return 0 ;;
    esac
  done
  return 1
}

# The environment file with its values that are host paths moved under ROOT,
# and with EXAMPLES=yes its commented settings of the kept copies taken too.
settings() {
  sed -n -e 's/^\([A-Z_][A-Z0-9_]*=\)/\1/p' \
    -e "$([ "$2" = yes ] && printf '%s' 's/^#\(DOWNLOAD_FILE=\|KEEP_DIR=\|KEEP=\)/\1/p')" \
    "$unit_dir/siftlist.env" | sed "s|=/|=$1/|"
}

for examples in no yes; do
  root=$scratch/root-$examples
  mkdir -p "$root/tmp" "$root/var/tmp" || fail "cannot make the scratch root"
  settings "$root" "$examples" >"$scratch/env"
  drive_c=$(sed -n 's/^SIFTLIST_DRIVE_C=//p' "$scratch/env")
  log_file=$(sed -n 's/^LOG_FILE=//p' "$scratch/env")
  [ -n "$drive_c" ] && [ -n "$log_file" ] ||
    fail "siftlist.env sets no SIFTLIST_DRIVE_C or no LOG_FILE"
  mkdir -p "$(dirname -- "$drive_c")" "$(dirname -- "$log_file")" || fail "cannot make the directories"
  cp -R "$source/examples/board" "$drive_c" || fail "cannot copy the sample board"
  touch "$scratch/before"
  sleep 1
  # shellcheck disable=SC2046
  env -i PATH=/usr/bin:/bin TZ=UTC LC_ALL=C SIFTLIST="$siftlist" TMPDIR="$root/tmp" \
    $(cat "$scratch/env") sh "$source/examples/siftlist-cron.sh" >"$scratch/out" 2>&1
  status=$?
  [ "$status" -eq 0 ] || { cat "$scratch/out"; fail "the run with EXAMPLES=$examples ended with $status"; }
  find "$root" -type f -name 'DLOAD.LST.*' | grep -q . ||
    fail "the run with EXAMPLES=$examples kept no copy of the download file"
  find "$root" -cnewer "$scratch/before" ! -type d >"$scratch/written"
  [ -s "$scratch/written" ] || fail "the run wrote nothing under the scratch root"
  while IFS= read -r file; do
    under_writable "${file#"$root"}" || fail "the run wrote ${file#"$root"}, outside $(echo $writable)"
  done <"$scratch/written"
done

rm -rf "$scratch"
echo "the unit is rated $rating, lets a run make its calls and write only where it may"
