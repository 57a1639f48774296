# Installation and packages, for every tool in vesk_tools.
#
# Linux: `cmake --install` puts the tools in bin/, their man pages in share/man/man1/, and the
# README, the documents in docs/, the examples, the manuals as plain text, the licence and the
# web page (web/) in share/doc/vesk-coder/; `cpack` makes a .tar.gz of the same.
#
# Windows: `cpack` makes a .zip that is a translator's kit, one folder holding the tools, a
# README.txt for Windows users, the manuals and the documents (guide, tables, format) as plain
# text, LICENSE.txt, examples/ with the example script and a batch file each way, and web/ with
# the web page. Every text file of the kit's own has CR LF line ends, which every Windows editor
# shows as lines; the example scripts have them already. The files of web/ are the page's as
# built.
include(GNUInstallDirs)

set(vesk_example_files font.bin script.txt names.txt table.tbl table-script.txt)

# The man pages, with the project's version on their title line, and the documents they name
# as the package has them: the Windows kit holds text copies beside the manuals.
if(WIN32)
  set(VESK_GUIDE_DOC guide.txt)
  set(VESK_TABLES_DOC tables.txt)
  set(VESK_FORMAT_DOC format.txt)
  set(VESK_DOCS_PLACE "are in the kit's folder, beside this manual.")
else()
  set(VESK_GUIDE_DOC docs/guide.md)
  set(VESK_TABLES_DOC docs/tables.md)
  set(VESK_FORMAT_DOC docs/format.md)
  set(VESK_DOCS_PLACE "come with the sources and are installed in\n.BR share/doc/vesk-coder/docs/ .")
endif()
set(vesk_man_pages)
foreach(tool IN LISTS vesk_tools)
  configure_file(${PROJECT_SOURCE_DIR}/man/${tool}.1.in ${PROJECT_BINARY_DIR}/man/${tool}.1 @ONLY)
  list(APPEND vesk_man_pages ${PROJECT_BINARY_DIR}/man/${tool}.1)
endforeach()

# The text form of each man page, for Windows and for readers without man(1).
set(vesk_man_texts)
find_program(VESK_GROFF groff)
if(VESK_GROFF)
  foreach(page IN LISTS vesk_man_pages)
    get_filename_component(name ${page} NAME_WE)
    set(text ${PROJECT_BINARY_DIR}/man/${name}.txt)
    add_custom_command(
      OUTPUT ${text}
      COMMAND ${CMAKE_COMMAND} -DGROFF=${VESK_GROFF} -DINPUT=${page} -DOUTPUT=${text}
              -DCRLF=${WIN32} -P ${PROJECT_SOURCE_DIR}/cmake/render_man.cmake
      DEPENDS ${page} ${PROJECT_SOURCE_DIR}/cmake/render_man.cmake
      COMMENT "Rendering ${name}.1 as text")
    list(APPEND vesk_man_texts ${text})
  endforeach()
  add_custom_target(vesk-man-text ALL DEPENDS ${vesk_man_texts})
else()
  message(STATUS "groff not found: the packages hold no text form of the man pages")
endif()

if(WIN32)
  install(TARGETS ${vesk_tools} RUNTIME DESTINATION .)
  install(FILES ${vesk_man_texts} DESTINATION .)

  # Each text file of the kit, source and name in the kit, copied with CR LF line ends; the
  # documents as .txt, their links to one another renamed with them.
  set(vesk_kit_documents guide tables format)
  set(vesk_windows_texts
      packaging/windows/README.txt.in README.txt
      LICENSE LICENSE.txt
      packaging/windows/encode.bat examples/encode.bat
      packaging/windows/decode.bat examples/decode.bat)
  foreach(document IN LISTS vesk_kit_documents)
    list(APPEND vesk_windows_texts docs/${document}.md ${document}.txt)
  endforeach()
  string(REPLACE ";" "," vesk_kit_documents_given "${vesk_kit_documents}")  # a shell's word
  set(vesk_windows_outputs)
  list(LENGTH vesk_windows_texts count)
  math(EXPR last "${count} - 1")
  foreach(at RANGE 0 ${last} 2)
    math(EXPR name_at "${at} + 1")
    list(GET vesk_windows_texts ${at} source)
    list(GET vesk_windows_texts ${name_at} name)
    set(output ${PROJECT_BINARY_DIR}/windows/${name})
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/${source} -DOUTPUT=${output}
              -DVERSION=${PROJECT_VERSION} -DDOCUMENTS=${vesk_kit_documents_given}
              -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/${source} ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
      COMMENT "Writing ${name} with CR LF line ends")
    list(APPEND vesk_windows_outputs ${output})
    get_filename_component(folder ${name} DIRECTORY)
    if(folder STREQUAL "")
      set(folder .)
    endif()
    install(FILES ${output} DESTINATION ${folder})
  endforeach()
  add_custom_target(vesk-windows-texts ALL DEPENDS ${vesk_windows_outputs})

  list(TRANSFORM vesk_example_files PREPEND ${PROJECT_SOURCE_DIR}/examples/)
  install(FILES ${vesk_example_files} DESTINATION examples)
else()
  install(TARGETS ${vesk_tools} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${vesk_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${vesk_man_texts} ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # Where the README's links find them.
  install(FILES ${PROJECT_SOURCE_DIR}/docs/guide.md ${PROJECT_SOURCE_DIR}/docs/tables.md
                ${PROJECT_SOURCE_DIR}/docs/format.md ${PROJECT_SOURCE_DIR}/docs/development.md
                ${PROJECT_SOURCE_DIR}/docs/web.md ${PROJECT_SOURCE_DIR}/docs/web-page.png
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
  list(TRANSFORM vesk_example_files PREPEND ${PROJECT_SOURCE_DIR}/examples/)
  install(FILES ${vesk_example_files} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

# The web page (web/CMakeLists.txt), where it was built: a folder web/ in the kit, beside the
# tools, and in share/doc/vesk-coder/ on Linux. Its files are the page's as built, whatever the
# line ends of the kit's own texts. Where it was not built, the packages are made without it, and
# say so loudly, at configure time and again as they are made.
if(WIN32)
  set(vesk_web_destination web)
else()
  set(vesk_web_destination ${CMAKE_INSTALL_DOCDIR}/web)
endif()
if(VESK_WEB_PAGE_DIR)
  install(FILES ${VESK_WEB_PAGE_DIR}/index.html ${VESK_WEB_PAGE_DIR}/style.css
                ${VESK_WEB_PAGE_DIR}/app.js ${VESK_WEB_PAGE_DIR}/vesk-core.js
          DESTINATION ${vesk_web_destination})
else()
  set(vesk_no_web_page
      "The packages are made WITHOUT the web page (web/index.html), which needs emscripten, "
      "node and npm to be built: see the warning of web/CMakeLists.txt.")
  string(REPLACE ";" "" vesk_no_web_page "${vesk_no_web_page}")
  message(WARNING "${vesk_no_web_page}")
  install(CODE "message(WARNING \"${vesk_no_web_page}\")")
endif()

set(CPACK_PACKAGE_NAME vesk-coder)
set(CPACK_PACKAGE_VENDOR "the vesk-coder authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Encoder and decoder of the message files of Shining Force 3 (Sega Saturn)")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(vesk_package_system win64)
else()
  set(CPACK_GENERATOR TGZ)
  set(vesk_package_system linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${vesk_package_system})
set(CPACK_STRIP_FILES ON)
include(CPack)
