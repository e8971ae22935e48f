#!/usr/bin/env bash
# Cross-builds siftlist.exe and its unit tests with MinGW-w64, runs the unit tests under Wine
# (each test program started once), then the end-to-end cases on siftlist.exe through the
# Linux build's case runner.
#
#   tests/windows/run_under_wine.sh WINDOWS_BUILD_DIR [LINUX_E2E_TEST]
#
# WINDOWS_BUILD_DIR is made afresh; LINUX_E2E_TEST is the e2e_test program of a Linux build
# of the same tree (the cases are skipped without it). Wine keeps its own Windows tree in
# WINDOWS_BUILD_DIR/wineprefix unless WINEPREFIX says otherwise.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=${1:?usage: run_under_wine.sh WINDOWS_BUILD_DIR [LINUX_E2E_TEST]}
e2e_test=${2:-}
jobs=${SIFTLIST_JOBS:-$(nproc)}

wine=$(command -v wine64 || command -v wine || true)
[ -n "$wine" ] || { echo "run_under_wine.sh: wine is not installed" >&2; exit 1; }

rm -rf "$build_dir"
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64.cmake" \
  -DSIFTLIST_WERROR=ON
cmake --build "$build_dir" -j"$jobs"

# The program must run on a bare Windows: no DLL beyond the system's own.
dlls=$(x86_64-w64-mingw32-objdump -p "$build_dir/siftlist.exe" | sed -n 's/^\s*DLL Name: //p')
for dll in $dlls; do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll | shell32.dll | advapi32.dll | user32.dll) ;;
    *) echo "siftlist.exe needs $dll, which Windows does not ship" >&2; exit 1 ;;
  esac
done

build_dir=$(cd "$build_dir" && pwd)
export WINEPREFIX=${WINEPREFIX:-$build_dir/wineprefix}
# Wine's own diagnostics would land in the outputs the cases compare.
export WINEDEBUG=-all
# The first start makes the Windows tree (about 15 seconds). Wine's server then stays up for
# the whole suite, so each later start of a program takes a fraction of a second.
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
mkdir -p "$WINEPREFIX"
"$wineserver" -p
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
# Wine's background services start with the first program and keep its output streams
# open; started here, they hold /dev/null, not the pipe a test's output is read from, which
# would otherwise never see its end.
"$wine" wineboot --init </dev/null >/dev/null 2>&1 || true

ctest --test-dir "$build_dir" --output-on-failure -j"$jobs"

if [ -n "$e2e_test" ]; then
  [ -x "$e2e_test" ] || { echo "run_under_wine.sh: $e2e_test is not a built e2e_test" >&2; exit 1; }
  SIFTLIST_E2E_PROGRAM="$build_dir/siftlist.exe" SIFTLIST_E2E_WINE="$wine" \
    SIFTLIST_E2E_HOLDER="$build_dir/tests/hold_open.exe" "$e2e_test"
else
  echo "run_under_wine.sh: no Linux e2e_test given; the end-to-end cases were not run" >&2
fi
