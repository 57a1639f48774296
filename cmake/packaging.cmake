# Installation and packages. `cmake --install` puts the executables and their man pages in the
# usual places; `cpack` makes a .tar.gz on Linux and a .zip on Windows that also hold the man
# pages as plain text, the README and the licence.
include(GNUInstallDirs)

set(vesk_tools vesk-coder vesk-decoder vesk-check)

if(WIN32)
  # One flat folder: the executables beside their documentation.
  set(vesk_bin_dir .)
  set(vesk_doc_dir .)
else()
  set(vesk_bin_dir ${CMAKE_INSTALL_BINDIR})
  set(vesk_doc_dir ${CMAKE_INSTALL_DOCDIR})
endif()

install(TARGETS ${vesk_tools} RUNTIME DESTINATION ${vesk_bin_dir})

set(vesk_man_pages)
foreach(tool IN LISTS vesk_tools)
  list(APPEND vesk_man_pages ${PROJECT_SOURCE_DIR}/man/${tool}.1)
endforeach()
if(NOT WIN32)
  install(FILES ${vesk_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The text form of each man page, for Windows and for readers without man(1).
find_program(VESK_GROFF groff)
if(VESK_GROFF)
  set(vesk_man_texts)
  foreach(page IN LISTS vesk_man_pages)
    get_filename_component(name ${page} NAME_WE)
    set(text ${PROJECT_BINARY_DIR}/man/${name}.txt)
    add_custom_command(
      OUTPUT ${text}
      COMMAND ${CMAKE_COMMAND} -DGROFF=${VESK_GROFF} -DINPUT=${page} -DOUTPUT=${text}
              -P ${PROJECT_SOURCE_DIR}/cmake/render_man.cmake
      DEPENDS ${page} ${PROJECT_SOURCE_DIR}/cmake/render_man.cmake
      COMMENT "Rendering ${name}.1 as text")
    list(APPEND vesk_man_texts ${text})
  endforeach()
  add_custom_target(vesk-man-text ALL DEPENDS ${vesk_man_texts})
  install(FILES ${vesk_man_texts} DESTINATION ${vesk_doc_dir})
else()
  message(STATUS "groff not found: the packages hold no text form of the man pages")
endif()

foreach(document README.md LICENSE)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${document})
    if(WIN32 AND document STREQUAL "LICENSE")
      install(FILES ${PROJECT_SOURCE_DIR}/${document} DESTINATION ${vesk_doc_dir}
              RENAME LICENSE.txt)
    else()
      install(FILES ${PROJECT_SOURCE_DIR}/${document} DESTINATION ${vesk_doc_dir})
    endif()
  endif()
endforeach()

set(CPACK_PACKAGE_NAME vesk-coder)
set(CPACK_PACKAGE_VENDOR "the vesk-coder authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Encoder of the message files of Shining Force 3 (Sega Saturn)")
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
