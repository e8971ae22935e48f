@echo off
rem siftlist-task.cmd: nightly pruning of a PCBoard download file with Siftlist,
rem run from the Windows Task Scheduler.
rem
rem Runs siftlist.exe in the folder that holds PCBOARD.DAT and appends its
rem console report, with the time and a line that says what the exit status
rem means, to a log file. Ends with siftlist's own exit status (2 when the
rem script itself cannot start the run), which Task Scheduler shows as the
rem task's "Last Run Result".
rem
rem Copy this file next to the board (for instance C:\PCB\siftlist-task.cmd),
rem edit the settings below, then create the task once, at 04:30 every night:
rem
rem   schtasks /Create /TN "Siftlist" /SC DAILY /ST 04:30 /TR "C:\PCB\siftlist-task.cmd"
rem
rem Run the task as the user the board runs as, so the board's folders can be
rem written, and with "Run whether user is logged on or not" for a board PC
rem that nobody logs on to.

setlocal

rem ---- Settings ---------------------------------------------------------------
rem Folder that holds PCBOARD.DAT. siftlist runs there and writes its temporary
rem files (DOWNLOAD.$$$, and DLX.$$$ with -s) there.
set BOARD_DIR=C:\PCB
rem Options for siftlist: -o365 drops the entries more than a year old and,
rem with the file existence scan, those whose file is gone.
set OPTIONS=-o365
rem Log file that each run's report is appended to.
set LOG_FILE=C:\PCB\SIFTLIST.LOG
rem The program, named in full: Task Scheduler's PATH may not hold its folder.
set SIFTLIST=C:\Program Files\Siftlist\siftlist.exe
rem A board under a DOS emulator keeps its drives in folders of the PC: map
rem each drive letter of the board's files to its folder, for instance
rem   set SIFTLIST_DRIVE_C=D:\DOSBOX\C
rem A board on the PC's own drives needs no mapping.
rem ------------------------------------------------------------------------------

cd /d "%BOARD_DIR%" 2>nul
if errorlevel 1 (
  echo ---- %DATE% %TIME% siftlist-task: cannot change to the board folder %BOARD_DIR%; check BOARD_DIR.>>"%LOG_FILE%"
  exit /b 2
)
if not exist "%SIFTLIST%" (
  echo ---- %DATE% %TIME% siftlist-task: %SIFTLIST% does not exist; check SIFTLIST.>>"%LOG_FILE%"
  exit /b 2
)

echo ==== %DATE% %TIME% siftlist %OPTIONS% in %BOARD_DIR%>>"%LOG_FILE%"
"%SIFTLIST%" %OPTIONS% >>"%LOG_FILE%" 2>&1
set STATUS=%ERRORLEVEL%

set MEANING=unexpected exit status; siftlist may have been stopped. Compare the download file with its .OLD backup and keep this log.
if "%STATUS%"=="0" set MEANING=ok: the download file was pruned; the previous one is kept as its .OLD backup.
if "%STATUS%"=="1" set MEANING=no download directory to scan, or no file found in them: check the area file on line 31 of PCBOARD.DAT and the board's drives. The download file was not changed.
if "%STATUS%"=="253" set MEANING=invalid option, or too many files: correct OPTIONS; after "Too many files for quick mode" add -s. The download file was not changed.
if "%STATUS%"=="254" set MEANING=not enough memory: add -s to OPTIONS. The download file was not changed.
if "%STATUS%"=="255" set MEANING=a file or folder could not be found, opened, read or written, a drive letter is neither a drive of this PC nor mapped, or a download folder was not available (after "Download directory not available" put the disc in, connect the share or correct the folder line; add --allow-missing to the options only for areas removed on purpose); the report names it. The download file keeps its previous content.
echo ---- %DATE% %TIME% exit status %STATUS%: %MEANING%>>"%LOG_FILE%"

exit /b %STATUS%
