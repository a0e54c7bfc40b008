# Installing and packaging. Linux: `cmake --install` puts the program in bin/, the man page in
# share/man/man1 and the bash completion in share/bash-completion/completions; `cpack -G DEB`
# makes a Debian package with its library dependencies read from the binary (dpkg-shlibdeps).
# Windows: `cpack -G ZIP` zips the stripped cwcheck.exe with the README.
include(GNUInstallDirs)

# The Windows program ships without its debug information (13 MB of DWARF sections): every build
# keeps it beside the program as cwcheck.exe.debug, linked by name and checksum
# (.gnu_debuglink), so a debugger finds it. The tests run the stripped program.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  add_custom_command(TARGET cwcheck POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug cwcheck.exe cwcheck.exe.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=cwcheck.exe.debug cwcheck.exe
    WORKING_DIRECTORY $<TARGET_FILE_DIR:cwcheck>
    COMMENT "Stripping cwcheck.exe (debug information in cwcheck.exe.debug)"
    VERBATIM)
endif()

if(WIN32)
  install(TARGETS cwcheck RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
else()
  install(TARGETS cwcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET cwcheck-docs)
  install(FILES ${CWCHECK_MAN_PAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CWCHECK_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME cwcheck)
endif()

set(CPACK_PACKAGE_NAME cwcheck)
set(CPACK_PACKAGE_VENDOR "Chronwell")
set(CPACK_PACKAGE_CONTACT "cwcheck maintainers <cwcheck@chronwell.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "diagnostic and control tool of the Chronwell II time service")
# Debian wants the long description's lines under 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "cwcheck queries Chronwell II time services over the CW2 protocol,
compares the clocks of a network segment, traces time sources over NTP
and CW2, inspects PTP, tests the local clock and keeps the leap-seconds
list current.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://chronwell.example/cwcheck")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_STRIP_FILES ON)
endif()
include(CPack)
