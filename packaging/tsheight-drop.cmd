@echo off
rem tsheight-drop.cmd: drop recordings on this file in Explorer. Each is
rem fixed with the video PID of its own program tables (auto) and kept
rem beside its patched copy NAME.out (-s); the window stays until a key is
rem pressed, so that the summary lines can be read.
rem
rem Explorer quotes only the names with spaces, and cmd.exe splits its line
rem at an "&" outside quotes and expands "%" in it, so a name such as
rem C:\rec\a&b.ts would never reach %* whole. The names are taken from the
rem line that started cmd.exe instead, which holds them as Explorer wrote
rem them, through delayed expansion, whose text is never parsed again; and
rem cmd.exe ends with the script, before it runs the rest of its split line.
rem Started otherwise (from a prompt), the script takes its own arguments.
rem
rem A folder dropped is taken as FOLDER\**\*.ts: the recordings in it and in
rem every folder below it. Only where one is among them are the names taken
rem apart and put together again, one by one (for), which loses a "!" in a
rem name and parts one at a ",", ";" or "=" where Explorer gave it unquoted;
rem files dropped alone reach the tool as they came.
setlocal EnableDelayedExpansion
set "started=!cmdcmdline!"
set "names=!started:*%~nx0=!"
if "!started!"=="" goto own
if "!names!"=="!started!" goto own
rem The quote that closes the script's name, and the one that closes /c's.
set "names=!names:~1,-1!"
set "folders="
for %%f in (!names!) do (
    setlocal DisableDelayedExpansion
    if exist "%%~f\*" (endlocal & set "folders=1") else endlocal
)
if defined folders (
    set "given="
    for %%f in (!names!) do (
        if exist "%%~f\*" (set given=!given! "%%~f\**\*.ts") else set given=!given! "%%~f"
    )
    set "names=!given!"
)
"%~dp0tsheight.exe" -k -s !names! auto
set status=!errorlevel!
pause
exit !status!

:own
set "folders="
for %%f in (%*) do if exist "%%~f\*" set "folders=1"
if not defined folders goto ownfiles
set "given="
for %%f in (%*) do (
    if exist "%%~f\*" (set given=!given! "%%~f\**\*.ts") else set given=!given! "%%~f"
)
"%~dp0tsheight.exe" -k -s !given! auto
set status=!errorlevel!
pause
exit /b !status!

:ownfiles
"%~dp0tsheight.exe" -k -s %* auto
set status=!errorlevel!
pause
exit /b !status!
