# Copies a text file for Windows: every line end becomes CR LF, and @PROJECT_VERSION@ becomes
# VERSION when that is given.
#   cmake -DINPUT=<file> -DOUTPUT=<file> [-DVERSION=<version>] -P crlf.cmake
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
if(DEFINED VERSION)
  string(REPLACE "@PROJECT_VERSION@" "${VERSION}" text "${text}")
endif()
file(WRITE "${OUTPUT}" "${text}")
