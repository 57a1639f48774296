# Copies a text file for Windows: every line end becomes CR LF, @PROJECT_VERSION@ becomes
# VERSION when that is given, and each name.md of the documents DOCUMENTS (names separated by
# commas, of the documents the kit holds as text) becomes name.txt, so that a link leads to its
# copy.
#   cmake -DINPUT=<file> -DOUTPUT=<file> [-DVERSION=<version>] [-DDOCUMENTS=<a,b>] -P crlf.cmake
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
if(DEFINED VERSION)
  string(REPLACE "@PROJECT_VERSION@" "${VERSION}" text "${text}")
endif()
string(REPLACE "," ";" DOCUMENTS "${DOCUMENTS}")
foreach(document IN LISTS DOCUMENTS)
  string(REPLACE "${document}.md" "${document}.txt" text "${text}")
endforeach()
file(WRITE "${OUTPUT}" "${text}")
