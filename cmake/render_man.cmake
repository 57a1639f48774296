# Renders a man page as plain text for the packages, for readers without man(1).
#   cmake -DGROFF=<groff> -DINPUT=<page.1> -DOUTPUT=<page.txt> [-DCRLF=ON] -P render_man.cmake
# The text is 78 columns of plain ASCII, ragged right, without hyphenation or overstriking,
# with CR LF line ends when CRLF is on (for Windows). groff draws a few glyphs in ASCII by
# overstriking, a bullet as "+", a backspace and "o", which no viewer of a text file shows as
# one character: the bullet is drawn as "*".
file(READ "${INPUT}" page)
# Left adjustment must come after .TH, which sets up the page; the first line is the .TH line.
string(REGEX REPLACE "^([^\n]*\n)" "\\1.ad l\n<glyphs>" page "${page}")
string(REPLACE "<glyphs>" ".char \\[bu] *\n" page "${page}")
set(source "${OUTPUT}.roff")
file(WRITE "${source}" "${page}")
execute_process(
  COMMAND "${GROFF}" -man -Tascii -P-cbu -rLL=78n -rHY=0 "${source}"
  OUTPUT_FILE "${OUTPUT}"
  RESULT_VARIABLE status
  ERROR_VARIABLE errors)
file(REMOVE "${source}")
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "groff could not render ${INPUT}:\n${errors}")
elseif(NOT errors STREQUAL "")
  message(WARNING "groff, rendering ${INPUT}:\n${errors}")
endif()
if(CRLF)
  file(READ "${OUTPUT}" text)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${OUTPUT}" "${text}")
endif()
