@echo off
rem Encodes the example: the font font.bin and the script script.txt (which includes
rem names.txt) become the message file msg.bin, for scenario 1 in English (switch e).
rem To encode your own script, copy this file and change the names and the switch.
rem Double-click it, or run it in a command prompt; the window stays open if it fails.
cd /d "%~dp0"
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
