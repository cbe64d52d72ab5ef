@echo off
rem zeb-door NAME -- DOOR-COMMAND [ARGS...]
rem
rem Runs "zeb NAME IN", then the door, then "zeb NAME OUT", and ends with the
rem door's own exit code. A failing zeb never keeps the door from starting;
rem the failure is reported on standard error, the door name in quotes.
rem zeb.exe is taken from ZEB_PROGRAM, else from beside this script (a file,
rem not a directory of that name), else from PATH.
rem With no arguments it prints its usage on standard error (exit code 2);
rem --help prints it on standard output (exit code 0).
setlocal EnableExtensions DisableDelayedExpansion
if "%~1"=="--help" if "%~2"=="" goto help
if "%~1"=="" goto usage
set "ZEB_DOOR_NAME=%~1"
shift
if "%~1"=="--" shift
if "%~1"=="" goto usage

set "ZEB_DOOR_ZEB=%ZEB_PROGRAM%"
if not defined ZEB_DOOR_ZEB if exist "%~dp0zeb.exe" if not exist "%~dp0zeb.exe\*" set "ZEB_DOOR_ZEB=%~dp0zeb.exe"
if not defined ZEB_DOOR_ZEB set "ZEB_DOOR_ZEB=zeb.exe"

rem Collect the door's command line: everything after NAME and --.
set "ZEB_DOOR_COMMAND="
:collect
if "%~1"=="" goto run
set ZEB_DOOR_COMMAND=%ZEB_DOOR_COMMAND% %1
shift
goto collect

:run
"%ZEB_DOOR_ZEB%" "%ZEB_DOOR_NAME%" IN
if errorlevel 1 echo zeb-door: door "%ZEB_DOOR_NAME%": %ZEB_DOOR_ZEB% IN failed with exit code %errorlevel% 1>&2
rem A child cmd runs programs and batch files alike and returns their exit
rem code.
cmd /d /c "%ZEB_DOOR_COMMAND%"
set "ZEB_DOOR_STATUS=%errorlevel%"
"%ZEB_DOOR_ZEB%" "%ZEB_DOOR_NAME%" OUT
if errorlevel 1 echo zeb-door: door "%ZEB_DOOR_NAME%": %ZEB_DOOR_ZEB% OUT failed with exit code %errorlevel% 1>&2
exit /b %ZEB_DOOR_STATUS%

:usage
echo usage: zeb-door NAME -- DOOR-COMMAND [ARGS...]>&2
exit /b 2

:help
echo usage: zeb-door NAME -- DOOR-COMMAND [ARGS...]
exit /b 0
