# What the native build installs, and the Debian package CPack makes of it:
#   bin/pak
#   share/setup/setup.exe          the 32-bit setup program, from the win32 tree
#   share/man/man1/pak.1.gz        docs/pak.1
#   share/doc/setup-pak/README.md
#   share/doc/setup-pak/docs/*.md     the guides, and the README's picture
#   share/doc/setup-pak/copyright     the licences (DEP-5), with those of what
#                                     setup.exe is statically linked with
#   share/doc/setup-pak/changelog.gz  the changes, in Debian's format
# Nothing else: no test program, benchmark or library. pak finds its default
# setup program at ../share/setup/setup.exe from its own directory.
include(GNUInstallDirs)

set(SETUP_PACKAGE_NAME setup-pak)
set(SETUP_PACKAGE_MAINTAINER "Setup developers <setup@example.org>"
    CACHE STRING "The Maintainer field of the Debian package: a name and an address")
# The native build cannot make a Windows program; the win32 preset's tree
# holds the one that ships. Empty: install pak without a setup program.
set(SETUP_STUB_EXE "${PROJECT_SOURCE_DIR}/build/win32/bin/setup.exe"
    CACHE FILEPATH "The 32-bit setup.exe installed as share/setup/setup.exe (empty: none)")

install(TARGETS pak RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(SETUP_STUB_EXE)
  if(NOT EXISTS "${SETUP_STUB_EXE}")
    message(STATUS "${SETUP_STUB_EXE} does not exist yet; installing (and cpack) fails until the "
                   "win32 preset is built")
  endif()
  # Checked again when installing, since the win32 tree is built apart from
  # this one: the file must be there and be a PE32 program for i386, not
  # the win64 build's by mistake. It is installed as built: the host's strip
  # must not touch a PE file, and install(FILES) never strips.
  install(CODE "set(SETUP_STUB_EXE [[${SETUP_STUB_EXE}]])
    include([[${PROJECT_SOURCE_DIR}/cmake/check_stub_script.cmake]])")
  install(FILES "${SETUP_STUB_EXE}" DESTINATION ${CMAKE_INSTALL_DATADIR}/setup RENAME setup.exe)
else()
  message(STATUS "SETUP_STUB_EXE is empty: pak is installed without a setup program")
endif()

# The manual page, compressed without a name or time stamp so that the same
# page gives the same bytes.
set(man_page ${CMAKE_BINARY_DIR}/pak.1.gz)
add_custom_command(
  OUTPUT ${man_page}
  COMMAND sh -c "gzip -9n -c \"$0\" >\"$1\"" ${PROJECT_SOURCE_DIR}/docs/pak.1 ${man_page}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/pak.1
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(pak_man_page ALL DEPENDS ${man_page})
install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${SETUP_PACKAGE_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${doc_dir})
# The guides the README links to, with its picture.
file(GLOB guides ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${guides} ${PROJECT_SOURCE_DIR}/docs/setup.png DESTINATION ${doc_dir}/docs)

# The copyright file and the changelog as Debian has them for a native
# package, the maintainer filled in; the changelog compressed as the page is.
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/copyright.in ${CMAKE_BINARY_DIR}/package/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/changelog.in ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
set(changelog ${CMAKE_BINARY_DIR}/package/changelog.gz)
add_custom_command(
  OUTPUT ${changelog}
  COMMAND sh -c "gzip -9n -c \"$0\" >\"$1\"" ${CMAKE_BINARY_DIR}/package/changelog ${changelog}
  DEPENDS ${CMAKE_BINARY_DIR}/package/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(pak_changelog ALL DEPENDS ${changelog})
install(FILES ${CMAKE_BINARY_DIR}/package/copyright ${changelog} DESTINATION ${doc_dir})

# The Debian package: cpack in build/native (./run package), into build/dist.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${SETUP_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${SETUP_VERSION_TEXT})
set(CPACK_PACKAGE_VENDOR "Setup")
set(CPACK_PACKAGE_CONTACT "${SETUP_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "makes, lists, tests and extracts Setup installer archives")
set(CPACK_PACKAGE_DESCRIPTION "pak makes the archives that setup.exe, a small installer for Windows
desktop programs, restores; it lists, tests and extracts them, and bundles
setup.exe, its Setup.inf and an archive into one program. The package
holds the 32-bit setup.exe that pak bundle puts first.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SETUP_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries pak links (dpkg-shlibdeps); the architecture
# is dpkg's.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# With SOURCE_DATE_EPOCH set (./run package sets the last commit's time),
# the same files give the same package.
include(CPack)
