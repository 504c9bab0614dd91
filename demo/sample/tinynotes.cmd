@echo off
rem Tiny Notes: short notes in notes.txt beside this script.
setlocal
set "notes=%~dp0notes.txt"
if /i "%~1"=="add" goto add
if /i "%~1"=="clear" goto clear
if not exist "%notes%" (
  echo No notes yet. Add one with: tinynotes add TEXT
  goto :eof
)
type "%notes%"
goto :eof

:add
shift
set "text=%1"
:more
shift
if "%~1"=="" goto write
set "text=%text% %1"
goto more
:write
>>"%notes%" echo %date% %time:~0,5%  %text%
echo Noted.
goto :eof

:clear
if exist "%notes%" del "%notes%"
echo All notes removed.
