#!/bin/sh
# Packs the build as `cpack -G DEB` does, has lintian check the package (no
# error and no warning may remain), then installs it with dpkg into a scratch
# root of its own, prunes a copy of the installed sample board with the
# installed program, and removes the package again: nothing of it may be left.
# Without lintian or dpkg the test reports itself skipped (exit status 77).
# Usage: debian_package_test.sh CPACK BUILD_DIR SOURCE_DIR
set -u
cpack=$1
build=$2
source=$3
expected=$source/tests/install
for tool in lintian dpkg dpkg-deb; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed, so the Debian package is not checked"
    exit 77
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/siftlist-deb.XXXXXX") || exit 1
fail() {
  echo "FAIL: $*"
  echo "scratch directory kept: $scratch"
  exit 1
}

# cpack writes the package where -B says, so the build directory is not touched.
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pack" \
    >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  fail "cpack -G DEB failed"
fi
deb=$(ls "$scratch"/pack/siftlist_*.deb 2>/dev/null)
[ -f "$deb" ] || fail "cpack made no siftlist_*.deb"

# lintian says "running with root privileges is not recommended!" as root;
# every tag line starts with its letter, and no E: or W: may be among them.
lintian --tag-display-limit 0 --fail-on error,warning "$deb" >"$scratch/lintian" 2>&1
status=$?
if [ "$status" -ne 0 ] || grep -q '^[EW]: ' "$scratch/lintian"; then
  cat "$scratch/lintian"
  fail "lintian exited $status"
fi

# A dpkg database of the scratch root's own. The libraries the package depends
# on are the host's, not the scratch root's, so the dependencies are not asked.
root=$scratch/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" || fail "cannot make a dpkg database"
: >"$admin/status"
: >"$admin/available"
dpkg_root() {
  dpkg --root="$root" --admindir="$admin" --log=/dev/null --force-not-root \
    --force-script-chrootless --force-depends --force-bad-path "$@"
}
dpkg_root --install "$deb" >"$scratch/install.log" 2>&1 || {
  cat "$scratch/install.log"
  fail "dpkg --install failed"
}
for file in usr/bin/siftlist usr/share/man/man1/siftlist.1.gz usr/share/doc/siftlist/copyright \
    usr/share/doc/siftlist/changelog.gz usr/share/doc/siftlist/examples/siftlist-cron.sh; do
  [ -f "$root/$file" ] || fail "$file is not installed"
done

board=$scratch/board
cp -R "$root/usr/share/doc/siftlist/examples/board" "$board" || fail "cannot copy the sample board"
chmod -R u+w "$board"
(cd "$board/PCB" && env -i PATH=/usr/bin:/bin TZ=UTC LC_ALL=C SIFTLIST_DRIVE_C="$board" \
  "$root/usr/bin/siftlist" -p01/01/94 >"$scratch/stdout" 2>"$scratch/stderr")
status=$?
[ "$status" -eq 0 ] && [ ! -s "$scratch/stderr" ] || {
  cat "$scratch/stdout" "$scratch/stderr"
  fail "the installed program exited $status on the sample board"
}
sed 's/^Time Elapsed:  [0-9][0-9]* seconds\.$/Time Elapsed:  N seconds./' \
  "$scratch/stdout" >"$scratch/stdout.masked"
cmp "$expected/expected_stdout" "$scratch/stdout.masked" || {
  diff -u "$expected/expected_stdout" "$scratch/stdout.masked"
  fail "standard output differs"
}
cmp "$expected/expected_DLOAD.LST" "$board/PCB/DLOAD.LST" || fail "DLOAD.LST is not pruned as expected"

dpkg_root --remove siftlist >"$scratch/remove.log" 2>&1 || {
  cat "$scratch/remove.log"
  fail "dpkg --remove failed"
}
left=$(cd "$root" && find . -path ./var -prune -o ! -type d -print)
[ -z "$left" ] || fail "files left after the removal: $left"
[ -d "$root/usr" ] && fail "directories left after the removal: $(cd "$root" && find usr)"

rm -rf "$scratch"
echo "the Debian package is lintian-clean, installs, prunes the sample board and removes cleanly"
