#!/bin/sh
# Installs the build into a scratch prefix and prunes a copy of the sample
# board with the installed program, as an operator following the manual would.
# Usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR [CONFIG]
set -u
cmake=$1
build=$2
source=$3
config=${4:-}
expected=$source/tests/install

scratch=$(mktemp -d "${TMPDIR:-/tmp}/siftlist-install.XXXXXX") || exit 1
fail() {
  echo "FAIL: $*"
  echo "scratch directory kept: $scratch"
  exit 1
}

if [ -n "$config" ]; then
  set -- --config "$config"
else
  set --
fi
prefix=$scratch/prefix
if ! "$cmake" --install "$build" --prefix "$prefix" "$@" >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  fail "cmake --install failed"
fi

for file in bin/siftlist share/man/man1/siftlist.1.gz share/doc/siftlist/LICENSE \
    share/doc/siftlist/copyright share/doc/siftlist/changelog.gz \
    share/doc/siftlist/examples/siftlist-cron.sh \
    share/doc/siftlist/examples/board/PCB/PCBOARD.DAT; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
[ -x "$prefix/bin/siftlist" ] || fail "bin/siftlist is not executable"
# The installed program carries no debug information or symbol table: it is
# stripped as the package's is, while the build keeps its own unstripped.
sections=$(readelf -S -W "$prefix/bin/siftlist") || fail "readelf cannot read bin/siftlist"
if printf '%s\n' "$sections" | grep -q -e '\.debug_' -e '\.symtab'; then
  fail "bin/siftlist is not stripped ($(wc -c <"$prefix/bin/siftlist") bytes)"
fi
[ -x "$prefix/share/doc/siftlist/examples/siftlist-cron.sh" ] ||
  fail "the cron script is not executable"
gzip -dc "$prefix/share/man/man1/siftlist.1.gz" | cmp "$source/doc/siftlist.1" - ||
  fail "the installed manual page differs from doc/siftlist.1"
gzip -dc "$prefix/share/doc/siftlist/changelog.gz" | cmp "$source/doc/changelog" - ||
  fail "the installed changelog differs from doc/changelog"
# The copyright file carries the licence of LICENSE word for word.
[ "$(sed -n 's/^ //; s/^\.$//; /^Permission/,$p' "$prefix/share/doc/siftlist/copyright")" = \
  "$(sed -n '/^Permission/,$p' "$source/LICENSE")" ] ||
  fail "the copyright file's licence text differs from LICENSE"
diff -r -x __pycache__ "$source/examples" "$prefix/share/doc/siftlist/examples" ||
  fail "the installed examples differ from examples/"

# The run works on a copy, as the manual says: the installed sample stays as
# shipped.
board=$scratch/board
cp -R "$source/examples/board" "$board" || fail "cannot copy the sample board"
cd "$board/PCB" || fail "no PCB directory in the sample board"
env -i PATH=/usr/bin:/bin TZ=UTC LC_ALL=C SIFTLIST_DRIVE_C="$board" \
  "$prefix/bin/siftlist" -p01/01/94 >"$scratch/stdout" 2>"$scratch/stderr"
status=$?

[ "$status" -eq 0 ] || {
  cat "$scratch/stdout" "$scratch/stderr"
  fail "exit status $status, expected 0"
}
[ -s "$scratch/stderr" ] && {
  cat "$scratch/stderr"
  fail "the run wrote to standard error"
}
# The elapsed seconds are the one part of the report that varies.
sed 's/^Time Elapsed:  [0-9][0-9]* seconds\.$/Time Elapsed:  N seconds./' \
  "$scratch/stdout" >"$scratch/stdout.masked"
cmp "$expected/expected_stdout" "$scratch/stdout.masked" || {
  diff -u "$expected/expected_stdout" "$scratch/stdout.masked"
  fail "standard output differs"
}
cmp "$expected/expected_DLOAD.LST" DLOAD.LST || fail "DLOAD.LST is not pruned as expected"
cmp "$source/examples/board/PCB/DLOAD.LST" DLOAD.OLD ||
  fail "DLOAD.OLD is not the original download file"
for temporary in 'DOWNLOAD.$$$' 'DLX.$$$' 'DLX.SRT' 'DLOAD.$$$'; do
  [ -e "$temporary" ] && fail "$temporary was left behind"
done
# The run's lock files stay, empty, for their owner alone (and the directory's group where
# it may write there).
wanted=600
[ -n "$(find . -maxdepth 0 -perm -g+w)" ] && wanted=660
for lock in .siftlist.lock .DLOAD.LST.lock; do
  [ -f "$lock" ] && [ ! -s "$lock" ] && [ "$(stat -c %a "$lock")" = "$wanted" ] ||
    fail "$lock is not an empty file of mode $wanted"
done
# Nothing else on the board was touched or added.
diff -r -x DLOAD.LST -x DLOAD.OLD -x .siftlist.lock -x .DLOAD.LST.lock "$source/examples/board" "$board" ||
  fail "the board holds other changes"

cd / && rm -rf "$scratch"
echo "installed program pruned the sample board as expected"
