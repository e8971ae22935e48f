# The Windows package: `cpack -G ZIP` in a MinGW-w64 build directory gives
# siftlist-VERSION-win64.zip holding
#   siftlist.exe  README.md  LICENSE  siftlist.txt (the manual page as text)
#   examples/siftlist-task.cmd (for Task Scheduler)  examples/board/ (the sample board)
# Included from the top-level CMakeLists.txt for a Windows target.

install(TARGETS siftlist RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . OPTIONAL)
install(FILES ${PROJECT_SOURCE_DIR}/examples/siftlist-task.cmd DESTINATION examples)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/board DESTINATION examples)

# The manual page as plain text, rendered on the build machine: no groff on Windows.
find_program(SIFTLIST_GROFF groff)
if(SIFTLIST_GROFF)
  set(manualText ${PROJECT_BINARY_DIR}/siftlist.txt)
  add_custom_command(OUTPUT ${manualText}
    COMMAND ${CMAKE_COMMAND} -E env GROFF_NO_SGR=1
            ${SIFTLIST_GROFF} -man -Tascii -P-c -P-b -P-u ${PROJECT_SOURCE_DIR}/doc/siftlist.1
            > ${manualText}
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/siftlist.1
    COMMENT "Rendering the manual page as text"
    VERBATIM)
  add_custom_target(manual_text ALL DEPENDS ${manualText})
  install(FILES ${manualText} DESTINATION .)
else()
  message(WARNING "groff not found: the Windows package leaves out the manual page")
endif()

set(CPACK_PACKAGE_NAME siftlist)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Siftlist Authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "prune a PCBoard download file of old entries and missing files")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)

if(SIFTLIST_TESTS)
  # The archive holds the program, the documents, the sample board and the scheduler script.
  find_program(SIFTLIST_UNZIP unzip)
  if(SIFTLIST_UNZIP AND SIFTLIST_GROFF)
    add_test(NAME windows_package_contents
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/windows/package_test.sh ${CMAKE_CPACK_COMMAND}
                     ${PROJECT_BINARY_DIR})
  endif()
endif()
