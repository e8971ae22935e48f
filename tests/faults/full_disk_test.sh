#!/bin/sh
# A run whose download file lies on a nearly full file system (the work files on another)
# cannot write the copy beside the download file: it says so, and the download file and the
# backup of the night before stay exactly as they were, with nothing left beside them.
#
#   tests/faults/full_disk_test.sh SIFTLIST_BINARY
#
# The small file system is a tmpfs in a private mount namespace, so the test needs root and
# unshare(1); without them it reports itself skipped (exit status 77).
set -eu
binary=$1
if [ "$(id -u)" != 0 ] || ! unshare -m true 2>/dev/null; then
  echo "SKIPPED: a private mount namespace needs root and unshare"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The whole run and its checks happen inside the namespace, where the tmpfs is seen.
unshare -m sh -eu -s "$binary" "$scratch" <<'INNER'
binary=$1
scratch=$2
mount --make-rprivate /
board=$scratch/board
full=$scratch/full
mkdir -p "$board/FILES" "$full"
mount -t tmpfs -o size=512k,mode=0755 tmpfs "$full"

crlf() { printf '%s\r\n' "$@"; }
{
  n=1
  while [ $n -le 46 ]; do
    case $n in
      31) crlf AREA.DAT ;;
      46) crlf "$full/DLOAD.LST" ;;
      *) crlf "line $n" ;;
    esac
    n=$((n + 1))
  done
} > "$board/PCBOARD.DAT"
{
  n=1
  while [ $n -le 32 ]; do crlf "line $n"; n=$((n + 1)); done
  crlf DLPATH.LST
} > "$board/AREA.DAT"
crlf 'FILES\' > "$board/DLPATH.LST"
printf 'keep' > "$board/FILES/KEEP.ZIP"
# About 200 KiB of entries, half of them for a file that is gone.
n=0
while [ $n -lt 3000 ]; do
  crlf "$n,A,06-30-1994,U,KEEP.ZIP,a description of the file kept on the board" \
       "$n,A,06-30-1994,U,GONE.ZIP,a description of the file that is no longer there"
  n=$((n + 1))
done > "$full/DLOAD.LST"
crlf 'the backup of the night before' > "$full/DLOAD.OLD"
cp "$full/DLOAD.LST" "$scratch/download.before"
cp "$full/DLOAD.OLD" "$scratch/backup.before"
# What room is left is taken, less than the pruned copy needs.
dd if=/dev/zero of="$full/FILLER" bs=1k 2>/dev/null || true
rm "$full/FILLER"
dd if=/dev/zero of="$full/FILLER" bs=1k count=$(( $(df -k "$full" | awk 'NR == 2 { print $4 }') - 40 )) 2>/dev/null

status=0
(cd "$board" && env -i TZ=UTC LC_ALL=C PATH=/usr/bin:/bin "$binary") \
  > "$scratch/stdout" 2> "$scratch/stderr" || status=$?
fail() { echo "FAIL: $*"; echo "--- stderr:"; cat "$scratch/stderr"; exit 1; }
[ "$status" = 255 ] || fail "exit status $status, not 255"
printf '\n ERROR: Could not write file: %s\n  %s: No space left on device\n' \
  "$full/DLOAD.\$\$\$" "$full/DLOAD.\$\$\$" > "$scratch/stderr.expected"
cmp -s "$scratch/stderr" "$scratch/stderr.expected" || fail "the message differs"
cmp -s "$full/DLOAD.LST" "$scratch/download.before" || fail "the download file changed"
cmp -s "$full/DLOAD.OLD" "$scratch/backup.before" || fail "the earlier backup was replaced"
[ "$(stat -c %h "$full/DLOAD.LST")" = 1 ] || fail "the download file has a second name"
for left in "$full/DLOAD.\$\$\$" "$full/.DLOAD.OLD.new"; do
  [ ! -e "$left" ] || fail "$left was left behind"
done
echo "PASS: the download file and the earlier backup are as they were"
INNER
