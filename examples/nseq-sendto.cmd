@echo off
rem nseq Send-to helper: renumbers the NC files dropped on it (or chosen
rem with "Send to") in place, keeping each original as FILE.bak, shows what
rem nseq said and waits for a key.
rem
rem Install: copy this file and nseq.exe into one folder, press Win+R,
rem type shell:sendto, and put a shortcut to this file there. Set NSEQ_OPTIONS
rem (for example --step 10) to pass further options to nseq add.
setlocal
rem Messages are UTF-8; file names in any language then show as they are.
chcp 65001 >nul
if "%~1"=="" (
  echo Drop NC files on this file, or use "Send to", to renumber them.
  pause
  exit /b 2
)
"%~dp0nseq.exe" add -i --backup %NSEQ_OPTIONS% -- %*
if errorlevel 1 (
  echo.
  echo nseq failed on a file above; each such file is unchanged.
) else (
  echo Renumbered; the originals are kept as .bak files.
)
pause
