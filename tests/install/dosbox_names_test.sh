#!/bin/sh
# Asks DOSBox itself which names it shows for a folder of host names of every shape (long
# names, blanks, dots, a trailing blank and dot, twins by case, UTF-8 beyond 8 bytes, long
# folders), writes a download file of exactly those names plus two that fit nothing, and
# checks that a run keeps the first and drops the second: in quick and slow mode, with the
# folders named as the board sees them, and with -l. A download file that two host files
# answer to stops the run with nothing changed.
# Where DOSBox cannot be had the test reports itself skipped (exit status 77).
# Usage: dosbox_names_test.sh SIFTLIST
set -u
siftlist=$1
if ! command -v dosbox >/dev/null 2>&1; then
  echo "SKIPPED: dosbox is not installed, so the names it shows are not checked"
  exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/siftlist-dosbox.XXXXXX") || exit 1
fail() {
  echo "FAIL: $*"
  echo "scratch directory kept: $scratch"
  exit 1
}

# The board: drive C: with the download folder DL1 and the board's files in PCB.
drive=$scratch/C
dl1=$drive/FILES/DL1
mkdir -p "$drive/PCB" "$dl1/Long Directory/Deeper Level" "$scratch/home" || fail "mkdir"
for name in "Commander Keen 4.zip" longfilename.zip "A B.ZIP" name.with.dots.txt a.tar.gz \
  x.html "TRAIL.ZIP " NAME.EXT. FILE.ZIP file.zip README.TXT readme.txt Readme.txt \
  longnoextension "$(printf '\303\204\303\226\303\234\303\244\303\266\303\274.zip')" \
  "$(printf '\303\251.zip')" PLAIN.ZIP lower.zip; do
  printf 'x' >"$dl1/$name" || fail "cannot make $name"
done
printf 'x' >"$dl1/Long Directory/inner file.zip"
printf 'x' >"$dl1/Long Directory/IN.ZIP"
printf 'x' >"$dl1/Long Directory/Deeper Level/deep file.zip"

# DOSBox without a display or sound; it ignores SIGTERM, so a hung one is killed outright.
conf=$scratch/dosbox.conf
printf '[sdl]\noutput=surface\n[cpu]\ncycles=max\n[mixer]\nnosound=true\n' >"$conf"
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME=$scratch/home \
  timeout -s KILL 60 dosbox -conf "$conf" -c "mount c \"$drive\"" -c "c:" \
  -c 'dir /b c:\FILES\DL1 > c:\ALL1.TXT' -c 'dir /b /ad c:\FILES\DL1 > c:\DIRS1.TXT' \
  -c 'dir /b c:\FILES\DL1\LONGDI~1 > c:\ALL2.TXT' \
  -c 'dir /b /ad c:\FILES\DL1\LONGDI~1 > c:\DIRS2.TXT' \
  -c 'dir /b c:\FILES\DL1\LONGDI~1\DEEPER~1 > c:\ALL3.TXT' -c exit \
  >"$scratch/dosbox.out" 2>&1
status=$?
[ "$status" -eq 0 ] || { cat "$scratch/dosbox.out"; fail "dosbox: status $status"; }
for n in 1 2 3; do
  [ -f "$drive/ALL$n.TXT" ] || fail "dosbox wrote no listing ALL$n.TXT"
  tr -d '\r' <"$drive/ALL$n.TXT" >"$scratch/all$n"
  if [ -f "$drive/DIRS$n.TXT" ]; then tr -d '\r' <"$drive/DIRS$n.TXT" >"$scratch/dirs$n"; fi
  : >>"$scratch/dirs$n"
  # The files DOSBox shows: its whole listing less its folders.
  grep -vxF -f "$scratch/dirs$n" "$scratch/all$n" >"$scratch/files$n"
  rm -f "$drive/ALL$n.TXT" "$drive/DIRS$n.TXT"
done
grep -qxF LONGDI~1 "$scratch/dirs1" || fail "DOSBox does not show Long Directory as LONGDI~1"
grep -qxF DEEPER~1 "$scratch/dirs2" || fail "DOSBox does not show Deeper Level as DEEPER~1"
[ "$(wc -l <"$scratch/files1")" -eq 18 ] || fail "DOSBox shows $(wc -l <"$scratch/files1") files"

# The download file: every file DOSBox shows, then two names that fit nothing.
: >"$scratch/kept"
cat "$scratch/files1" "$scratch/files2" "$scratch/files3" | while IFS= read -r name; do
  printf '1,SYSOP,01-01-2024,100,%s,as DOSBox shows it\r\n' "$name"
done >"$scratch/kept"
printf '1,SYSOP,01-01-2024,100,GONE~1.ZIP,fits no file\r\n' >"$scratch/dropped"
printf '1,SYSOP,01-01-2024,100,COMMAN~1.EXE,fits no extension\r\n' >>"$scratch/dropped"
kept=$(wc -l <"$scratch/kept")

i=1
while [ "$i" -le 56 ]; do
  case $i in
    31) printf 'C:\\PCB\\CNAMES\r\n' ;;
    46) printf 'C:\\PCB\\DLOAD.LST\r\n' ;;
    *) printf 'LINE %s\r\n' "$i" ;;
  esac
  i=$((i + 1))
done >"$drive/PCB/PCBOARD.DAT"
i=1
while [ "$i" -le 32 ]; do
  printf 'LINE %s\r\n' "$i"
  i=$((i + 1))
done >"$drive/PCB/CNAMES"
printf 'C:\\PCB\\DLPATH.LST\r\n' >>"$drive/PCB/CNAMES"
# The folders named as the board sees them.
printf 'C:\\FILES\\DL1\\\r\nC:\\FILES\\DL1\\LONGDI~1\\\r\nC:\\FILES\\DL1\\LONGDI~1\\DEEPER~1\\\r\n' \
  >"$drive/PCB/DLPATH.LST"
printf 'C:\\FILES\r\n' >"$drive/PCB/DIRS.PTH"

run() {
  (cd "$drive/PCB" && env -i PATH=/usr/bin:/bin TZ=UTC LC_ALL=C SIFTLIST_DRIVE_C="$drive" \
    "$siftlist" "$@" >"$scratch/out" 2>"$scratch/err")
}

for mode in quick slow walk slow-walk; do
  case $mode in
    quick) set -- ;;
    slow) set -- -s ;;
    walk) set -- -l DIRS.PTH ;;
    slow-walk) set -- -s -l DIRS.PTH ;;
  esac
  cat "$scratch/kept" "$scratch/dropped" >"$drive/PCB/DLOAD.LST"
  run "$@"
  status=$?
  [ "$status" -eq 0 ] || { cat "$scratch/out" "$scratch/err"; fail "$mode: status $status"; }
  [ -s "$scratch/err" ] && { cat "$scratch/err"; fail "$mode: wrote to standard error"; }
  grep -q '^Files no longer on board: 2$' "$scratch/out" || { cat "$scratch/out"; fail "$mode: count"; }
  grep -q "^Entries Remaining:        $kept\$" "$scratch/out" || fail "$mode: remaining"
  cmp "$scratch/kept" "$drive/PCB/DLOAD.LST" || fail "$mode: the entries kept differ"
  for leftover in DLX.\$\$\$ DLXALIAS.\$\$\$ DOWNLOAD.\$\$\$; do
    [ -e "$drive/PCB/$leftover" ] && fail "$mode: $leftover left behind"
  done
done

# What DOSBox showed, and what Siftlist made of each name.
echo "DOSBox's listing of C:\\FILES\\DL1 (files), LONGDI~1 and LONGDI~1\\DEEPER~1, each kept:"
sed 's/^/  /' "$scratch/files1" "$scratch/files2" "$scratch/files3"
echo "dropped: GONE~1.ZIP COMMAN~1.EXE"

# Two host files answering to the download file's name: the run stops, nothing changed.
cat "$scratch/kept" "$scratch/dropped" >"$drive/PCB/DLOAD.LST"
printf 'the other one\r\n' >"$drive/PCB/dload.lst"
rm -f "$drive/PCB/DLOAD.OLD"
run
status=$?
[ "$status" -eq 255 ] || fail "twin download file: status $status"
printf '\n ERROR: Two files answer to C:\\PCB\\DLOAD.LST: DLOAD.LST, dload.lst\n' >"$scratch/want"
cmp "$scratch/want" "$scratch/err" || { cat "$scratch/err"; fail "twin download file: message"; }
cat "$scratch/kept" "$scratch/dropped" | cmp - "$drive/PCB/DLOAD.LST" || fail "twin: DLOAD.LST changed"
[ -e "$drive/PCB/DLOAD.OLD" ] && fail "twin download file: a backup was made"
[ -e "$drive/PCB/DOWNLOAD.\$\$\$" ] && fail "twin download file: DOWNLOAD.\$\$\$ made"

rm -rf "$scratch"
echo "PASS"
