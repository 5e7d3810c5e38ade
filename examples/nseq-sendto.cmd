@echo off
rem nseq Send-to helper: renumbers the NC files dropped on it (or chosen
rem with "Send to") in place, as dropping them on nseq.exe does: each
rem original is kept beside it as FILE.bak (FILE.bak.1, ... when that name
rem is taken), a summary per file, and the window waits for a key.
rem
rem Install: keep this file beside nseq.exe (the zip puts it there), press
rem Win+R, type shell:sendto, and put a shortcut to this file in the folder
rem that opens. Set NSEQ_OPTIONS (for example --step 10) to pass further
rem options to nseq add.
setlocal
rem Messages are UTF-8; file names in any language then show as they are.
chcp 65001 >nul
rem No blocks in parentheses: a folder name such as "Program Files (x86)"
rem would end them.
set "nseq=%~dp0nseq.exe"
if not exist "%nseq%" set "nseq=%~dp0..\nseq.exe"
if not exist "%nseq%" goto missing
if "%~1"=="" goto nothing
"%nseq%" %*
set status=%errorlevel%
pause
exit /b %status%

:missing
echo nseq-sendto: nseq.exe is not in the folder of this file:
echo   "%~dp0"
echo Keep nseq-sendto.cmd beside nseq.exe, as the zip has them.
pause
exit /b 1

:nothing
echo Drop NC files on this file, or use "Send to", to renumber them.
pause
exit /b 2
