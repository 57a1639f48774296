@echo off
rem Encodes the example: the font font.bin and the script script.txt (which includes
rem names.txt) become the message file msg.bin, for scenario 1 in English (switch e).
rem vesk-check reads the script first and shows its report: on errors nothing is encoded,
rem on warnings you are asked whether to encode all the same.
rem To encode your own script, copy this file and change the names and the switch.
rem Double-click it, or run it in a command prompt; the window stays open if it stops.
cd /d "%~dp0"
echo Running: ..\vesk-check.exe font.bin script.txt e
..\vesk-check.exe font.bin script.txt e
if errorlevel 3 goto unreadable
if errorlevel 2 goto warnings
if errorlevel 1 goto errors
goto encode

:warnings
echo.
set answer=
set /p answer=vesk-check has warnings, listed above. Encode all the same? (y/n) 
if /i "%answer%"=="y" goto encode
if /i "%answer%"=="yes" goto encode
echo.
echo Nothing was encoded. Correct the script, then run encode.bat again.
pause
exit /b 1

:errors
echo.
echo vesk-check found errors, listed above: vesk-coder would refuse the script.
echo Nothing was encoded. Correct the script, then run encode.bat again.
pause
exit /b 1

:unreadable
echo.
echo vesk-check could not read a file, as the lines above say. Nothing was encoded.
pause
exit /b 1

:encode
echo.
echo Running: ..\vesk-coder.exe font.bin script.txt msg.bin e
..\vesk-coder.exe font.bin script.txt msg.bin e
if errorlevel 1 goto failed
echo.
echo msg.bin is the encoded example. decode.bat turns it back into a font and a script.
exit /b 0

:failed
echo.
echo vesk-coder did not make msg.bin: the line above says why.
pause
exit /b 1
