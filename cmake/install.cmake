# Installation layout, the Debian package, and the tests of both.
#
# Included from the top-level CMakeLists.txt after the program and its tests are
# defined. `cmake --install build --prefix PREFIX` gives (stripped)
#   PREFIX/bin/siftlist
#   PREFIX/share/man/man1/siftlist.1.gz
#   PREFIX/share/doc/siftlist/{README.md,LICENSE,copyright,changelog.gz,examples/}
# and `cpack -G DEB` in the build directory packs the same tree under /usr.

include(GNUInstallDirs)

# The installed program is stripped of its debug information, as the package's
# is, whether or not `cmake --install` is given --strip: the build's own
# build/siftlist keeps it for debugging, and how the program is compiled does
# not change.
install(CODE "if(NOT DEFINED CMAKE_INSTALL_DO_STRIP)
  set(CMAKE_INSTALL_DO_STRIP ON)
endif()")
install(TARGETS siftlist RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page and the changelog are installed compressed, as Debian's policy
# asks: gzip -9n, so that the name and time of the build are not stored and two
# builds give the same bytes.
find_program(SIFTLIST_GZIP gzip REQUIRED)
set(SIFTLIST_GZIPPED)
foreach(doc siftlist.1 changelog)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${doc}.gz
    COMMAND ${SIFTLIST_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/doc/${doc} > ${PROJECT_BINARY_DIR}/${doc}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/${doc}
    COMMENT "Compressing doc/${doc}"
    VERBATIM)
  list(APPEND SIFTLIST_GZIPPED ${PROJECT_BINARY_DIR}/${doc}.gz)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${SIFTLIST_GZIPPED})
install(FILES ${PROJECT_BINARY_DIR}/siftlist.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The copyright file in Debian's machine-readable form, made from LICENSE so
# that the two never differ: the lines after the copyright line, each indented
# by one blank and an empty line written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE siftlist_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" siftlist_holder "${siftlist_license}")
set(siftlist_holder ${CMAKE_MATCH_1})
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" siftlist_license_text
       "${siftlist_license}")
string(STRIP "${siftlist_license_text}" siftlist_license_text)
string(REGEX REPLACE "\n\n" "\n.\n" siftlist_license_text "${siftlist_license_text}")
string(REGEX REPLACE "\n" "\n " siftlist_license_text "${siftlist_license_text}")
file(WRITE ${PROJECT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: siftlist

Files: *
Copyright: ${siftlist_holder}
License: Expat
 ${siftlist_license_text}
")
install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README is assembled from several authors' parts; a checkout without it
# still installs.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
        OPTIONAL)
# The sample board and the cron script. Files keep read-only modes except the
# two scripts, so an installed sample board is copied before use, never run on.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                              GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
        PATTERN "*.sh" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                   GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
        PATTERN "*.py" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                   GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
        PATTERN "__pycache__" EXCLUDE)

# Debian package: `cpack -G DEB` in the build directory.
set(CPACK_PACKAGE_NAME siftlist)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Siftlist Authors")
# The package's maintainer, as Debian wants it: a name and an address. Whoever
# builds and hands out the package sets it to their own.
set(SIFTLIST_MAINTAINER "The Siftlist Authors <siftlist@example.org>"
    CACHE STRING "Maintainer of the Debian package: Name <address>")
set(CPACK_PACKAGE_CONTACT "${SIFTLIST_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "prune a PCBoard download file of old entries and missing files")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SIFTLIST_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary on the Description line and this text below it.
set(CPACK_PACKAGE_DESCRIPTION
    "Siftlist is a maintenance utility for bulletin board systems that run
PCBoard. It drops the entries of the board's download file that are older
than a cutoff and those whose file is gone from the download directories,
keeps the previous download file as a .OLD backup and reports what it did.
MS-DOS drive letters in the board's files are mapped to host directories
through SIFTLIST_DRIVE_C and its kin.")
# dpkg-shlibdeps works out the library dependencies from the binary; without
# it (no dpkg-dev), the list below is what a Debian 12 build links against.
find_program(SIFTLIST_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(SIFTLIST_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
endif()
include(CPack)

if(SIFTLIST_TESTS)
  # The manual page renders without a single groff warning. A machine without
  # groff fails this test rather than skipping it.
  find_program(SIFTLIST_GROFF groff)
  if(NOT SIFTLIST_GROFF)
    set(SIFTLIST_GROFF groff)
  endif()
  add_test(NAME manual_page_renders
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/manual_page_test.sh
                   ${SIFTLIST_GROFF} ${PROJECT_SOURCE_DIR}/doc/siftlist.1)

  # An installed tree prunes a copy of the sample board as documented.
  add_test(NAME install_prunes_sample_board
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/install_test.sh
                   ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                   $<CONFIG>)

  # The Debian package: lintian finds nothing to report, and it installs, runs
  # the sample board and removes cleanly (skipped where lintian or dpkg is missing).
  add_test(NAME debian_package_lintian_clean
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/debian_package_test.sh
                   ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  set_tests_properties(debian_package_lintian_clean PROPERTIES SKIP_RETURN_CODE 77)

  # The README's "A board from scratch" works as written.
  add_test(NAME readme_board_from_scratch
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/readme_board_test.sh
                   $<TARGET_FILE:siftlist> ${PROJECT_SOURCE_DIR})

  # The cron script runs the program, logs its report and passes on a failure.
  add_test(NAME cron_script_logs_outcome
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/cron_script_test.sh
                   $<TARGET_FILE:siftlist> ${PROJECT_SOURCE_DIR})

  # The cron script maps every drive of its environment and finds a lower-case
  # board directory.
  add_test(NAME cron_script_two_drives_lower_case_board
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/cron_two_drives_test.sh
                   $<TARGET_FILE:siftlist> ${PROJECT_SOURCE_DIR})

  # The names DOSBox shows for host files of every shape are the entries a run keeps
  # (skipped where DOSBox is missing).
  add_test(NAME dosbox_names_kept
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/dosbox_names_test.sh
                   $<TARGET_FILE:siftlist>)
  set_tests_properties(dosbox_names_kept PROPERTIES SKIP_RETURN_CODE 77)

  # The systemd units and the logrotate snippet, each checked by its own tool;
  # where the tool is missing the test says so and counts as skipped.
  add_test(NAME systemd_units_verify
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/systemd_units_test.sh
                   ${PROJECT_SOURCE_DIR})
  add_test(NAME logrotate_rotates_cron_log
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/logrotate_test.sh
                   $<TARGET_FILE:siftlist> ${PROJECT_SOURCE_DIR})
  # The service's sandbox: rated "OK" or better by systemd-analyze security,
  # the calls a run needs allowed, and every file a run writes under the
  # unit's writable paths.
  add_test(NAME systemd_service_sandboxed
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/systemd_sandbox_test.sh
                   $<TARGET_FILE:siftlist> ${PROJECT_SOURCE_DIR})
  set_tests_properties(systemd_units_verify logrotate_rotates_cron_log systemd_service_sandboxed
                       PROPERTIES SKIP_RETURN_CODE 77)
endif()
