@echo off
rem Decodes the message file msg.bin (encode.bat makes it) into the font decoded\font.bin
rem and the script decoded\script.txt, for scenario 1 in English (switch e). This is the
rem first step of a translation, done on a message file of the game.
rem When decoded\font.bin or decoded\script.txt is there already, you are asked whether
rem to replace them: a script decoded earlier may have been translated since.
rem To decode your own file, copy this file and change the names and the switch.
rem Double-click it, or run it in a command prompt; the window stays open if it stops.
cd /d "%~dp0"
if exist msg.bin goto outputs
echo There is no msg.bin here yet: run encode.bat first, which makes it from the example.
goto failed

:outputs
if exist decoded\font.bin goto ask
if exist decoded\script.txt goto ask
echo Running: ..\vesk-decoder.exe msg.bin decoded\font.bin decoded\script.txt e
..\vesk-decoder.exe msg.bin decoded\font.bin decoded\script.txt e
goto decoded

:ask
set answer=
set /p answer=decoded\font.bin or decoded\script.txt is there already. Replace them? (y/n) 
if /i "%answer%"=="y" goto replace
if /i "%answer%"=="yes" goto replace
echo.
echo Nothing was replaced: decoded\font.bin and decoded\script.txt are as they were.
pause
exit /b 1

:replace
echo Running: ..\vesk-decoder.exe -f msg.bin decoded\font.bin decoded\script.txt e
..\vesk-decoder.exe -f msg.bin decoded\font.bin decoded\script.txt e

:decoded
if errorlevel 1 goto failed
echo.
echo decoded\script.txt is the script to translate. To encode it again:
echo   ..\vesk-coder.exe decoded\font.bin decoded\script.txt msg.bin e
exit /b 0

:failed
echo.
echo vesk-decoder did not decode msg.bin: the lines above say why.
pause
exit /b 1
