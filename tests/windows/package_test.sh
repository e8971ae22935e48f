#!/bin/sh
# The Windows ZIP holds what a board operator needs, at the places README names:
#   package_test.sh CPACK BUILD_DIR
set -eu
cpack=$1
build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/siftlist-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$build" && "$cpack" -G ZIP -B "$work" >/dev/null)
zip=$(ls "$work"/siftlist-*-win64.zip)
listing=$(unzip -Z1 "$zip")
top=${listing%%/*}
status=0
for want in siftlist.exe README.md LICENSE siftlist.txt examples/siftlist-task.cmd \
    examples/board/PCB/PCBOARD.DAT examples/board/PCB/DLOAD.LST; do
  if ! printf '%s\n' "$listing" | grep -qx "$top/$want"; then
    echo "the package lacks $want" >&2
    status=1
  fi
done
# The Task Scheduler script keeps its CR LF line ends: cmd.exe misreads a batch file without.
unzip -p "$zip" "$top/examples/siftlist-task.cmd" | head -1 | od -c | grep -q '\\r  \\n' || {
  echo "siftlist-task.cmd lost its CR LF line ends" >&2
  status=1
}
unzip -p "$zip" "$top/siftlist.txt" | grep -q '^NAME' || {
  echo "siftlist.txt is not the manual page as text" >&2
  status=1
}
exit $status
