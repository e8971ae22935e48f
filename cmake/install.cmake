# Installation layout, the Debian package, and the tests of both.
#
# Included from the top-level CMakeLists.txt after the program and its tests are
# defined. `cmake --install build --prefix PREFIX` gives (stripped)
#   PREFIX/bin/siftlist
#   PREFIX/share/man/man1/siftlist.1
#   PREFIX/share/doc/siftlist/{README.md,LICENSE,examples/}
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
install(FILES ${PROJECT_SOURCE_DIR}/doc/siftlist.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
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
set(CPACK_PACKAGE_CONTACT "The Siftlist Authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "prune a PCBoard download file of old entries and missing files")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Siftlist Authors")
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

  # The cron script runs the program, logs its report and passes on a failure.
  add_test(NAME cron_script_logs_outcome
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/cron_script_test.sh
                   $<TARGET_FILE:siftlist> ${PROJECT_SOURCE_DIR})

  # The cron script maps every drive of its environment and finds a lower-case
  # board directory.
  add_test(NAME cron_script_two_drives_lower_case_board
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/cron_two_drives_test.sh
                   $<TARGET_FILE:siftlist> ${PROJECT_SOURCE_DIR})

  # The systemd units and the logrotate snippet, each checked by its own tool;
  # where the tool is missing the test says so and counts as skipped.
  add_test(NAME systemd_units_verify
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/systemd_units_test.sh
                   ${PROJECT_SOURCE_DIR})
  add_test(NAME logrotate_rotates_cron_log
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/logrotate_test.sh
                   $<TARGET_FILE:siftlist> ${PROJECT_SOURCE_DIR})
  set_tests_properties(systemd_units_verify logrotate_rotates_cron_log
                       PROPERTIES SKIP_RETURN_CODE 77)
endif()
