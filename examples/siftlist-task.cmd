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
rem
rem Before each real run (not a --dry-run) the script copies the download file
rem to KEEP_DIR under its name and the date and time of the run,
rem DLOAD.LST.2026-03-01-043001 say, and removes all but the newest KEEP of
rem them: siftlist's own .OLD backup holds only the file before the last run.
rem When the copy cannot be made the script stops before siftlist runs.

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
rem The download file (line 46 of PCBOARD.DAT), of which a dated copy is kept.
set DOWNLOAD_FILE=%BOARD_DIR%\DLOAD.LST
rem Folder of the dated copies, made when missing: empty for SIFTLIST-KEPT
rem beside the log.
set KEEP_DIR=
rem How many dated copies to keep; older ones are removed. 0 keeps none.
set KEEP=7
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

if "%KEEP_DIR%"=="" for %%L in ("%LOG_FILE%") do set KEEP_DIR=%%~dpLSIFTLIST-KEPT
rem A --dry-run changes nothing, so it keeps no copy.
set DRY_RUN=no
if not "%OPTIONS%"=="" if not "%OPTIONS:--dry-run=%"=="%OPTIONS%" set DRY_RUN=yes
set KEEP_FAILED=
if "%DRY_RUN%"=="no" if not "%KEEP%"=="0" call :keep_copy
if defined KEEP_FAILED exit /b 2

echo ==== %DATE% %TIME% siftlist %OPTIONS% in %BOARD_DIR%>>"%LOG_FILE%"
"%SIFTLIST%" %OPTIONS% >>"%LOG_FILE%" 2>&1
set STATUS=%ERRORLEVEL%

set MEANING=unexpected exit status; siftlist may have been stopped. Compare the download file with its .OLD backup and keep this log.
if "%STATUS%"=="0" set MEANING=ok: the download file was pruned; the previous one is kept as its .OLD backup.
if "%STATUS%"=="0" if "%DRY_RUN%"=="yes" set MEANING=dry run: nothing was changed.
if "%STATUS%"=="1" set MEANING=no download directory to scan, or no file found in them: check the area file on line 31 of PCBOARD.DAT and the board's drives. The download file was not changed.
if "%STATUS%"=="253" set MEANING=invalid option, or too many files: correct OPTIONS; after "Too many files for quick mode" add -s. The download file was not changed.
if "%STATUS%"=="254" set MEANING=not enough memory: add -s to OPTIONS. The download file was not changed.
if "%STATUS%"=="255" set MEANING=a file or folder could not be found, opened, read or written, or a drive letter is neither a drive of this PC nor mapped; the report names it. The download file keeps its previous content.
echo ---- %DATE% %TIME% exit status %STATUS%: %MEANING%>>"%LOG_FILE%"

exit /b %STATUS%

rem Copies the download file to KEEP_DIR under a name that sorts by time, then
rem removes all but the newest KEEP copies. Sets KEEP_FAILED when the copy fails.
:keep_copy
if not exist "%DOWNLOAD_FILE%" (
  echo ---- %DATE% %TIME% siftlist-task: no download file at %DOWNLOAD_FILE% to keep a copy of; check DOWNLOAD_FILE.>>"%LOG_FILE%"
  set KEEP_FAILED=yes
  exit /b 1
)
if not exist "%KEEP_DIR%\" mkdir "%KEEP_DIR%" 2>nul
rem %DATE% depends on the regional settings; PowerShell gives the time as written.
set STAMP=
for /f %%T in ('powershell -NoProfile -Command "Get-Date -Format yyyy-MM-dd-HHmmss"') do set STAMP=%%T
if "%STAMP%"=="" (
  echo ---- %DATE% %TIME% siftlist-task: cannot read the time for the kept copy's name; PowerShell is needed.>>"%LOG_FILE%"
  set KEEP_FAILED=yes
  exit /b 1
)
for %%F in ("%DOWNLOAD_FILE%") do set KEPT=%KEEP_DIR%\%%~nxF.%STAMP%
set COPY=%KEPT%
set COUNT=0
:next_name
if exist "%COPY%" (
  set /a COUNT+=1
  call set COPY=%KEPT%-%%COUNT%%
  goto next_name
)
copy /b "%DOWNLOAD_FILE%" "%COPY%" >nul 2>&1
if errorlevel 1 (
  echo ---- %DATE% %TIME% siftlist-task: cannot copy %DOWNLOAD_FILE% to %COPY%; check KEEP_DIR and its free space.>>"%LOG_FILE%"
  set KEEP_FAILED=yes
  exit /b 1
)
rem dir /o-n lists the newest first; all after the first KEEP go.
for %%F in ("%DOWNLOAD_FILE%") do set PATTERN=%%~nxF.????-??-??-??????*
for /f "skip=%KEEP% delims=" %%O in ('dir /b /a-d /o-n "%KEEP_DIR%\%PATTERN%" 2^>nul') do del "%KEEP_DIR%\%%O"
exit /b 0
