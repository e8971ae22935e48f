#!/bin/sh
# Checks the systemd service and timer of examples/systemd with
# systemd-analyze verify, pointed at the cron script of this tree and the
# environment file beside the units. Any word from the tool fails the test;
# without the tool the test reports itself skipped (exit status 77).
# Usage: systemd_units_test.sh SOURCE_DIR
set -u
source=$1
if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "SKIPPED: systemd-analyze is not installed, so the units are not checked"
  exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/siftlist-systemd.XXXXXX") || exit 1
fail() {
  echo "FAIL: $*"
  echo "scratch directory kept: $scratch"
  exit 1
}
cp "$source"/examples/systemd/* "$scratch/" || fail "cannot copy the units"
# The installed paths of the script and the environment file, as the
# comments of the service tell the operator to use, point into this tree.
grep -qx 'ExecStart=/usr/local/bin/siftlist-cron.sh' "$scratch/siftlist.service" ||
  fail "the service does not run /usr/local/bin/siftlist-cron.sh"
grep -qx 'EnvironmentFile=/etc/siftlist/siftlist.env' "$scratch/siftlist.service" ||
  fail "the service does not read /etc/siftlist/siftlist.env"
sed -i -e "s|^ExecStart=.*|ExecStart=$source/examples/siftlist-cron.sh|" \
  -e "s|^EnvironmentFile=.*|EnvironmentFile=$scratch/siftlist.env|" "$scratch/siftlist.service"

output=$(systemd-analyze verify --man=no "$scratch/siftlist.service" \
  "$scratch/siftlist.timer" 2>&1)
status=$?
[ "$status" -eq 0 ] && [ -z "$output" ] ||
  fail "systemd-analyze verify exited $status: $output"

# Every line of the environment file is a comment or a plain NAME=value.
if grep -v -e '^#' -e '^[A-Z_][A-Z0-9_]*=[^ ]*$' "$scratch/siftlist.env"; then
  fail "siftlist.env has lines that are neither comments nor NAME=value"
fi

rm -rf "$scratch"
echo "the systemd units verify cleanly"
