# Installing the program as a desktop program: the icon,
# the desktop entry, the register's file type, the AppStream metadata, and the
# Debian package built from the same install rules.

include(GNUInstallDirs)

include(${CMAKE_CURRENT_LIST_DIR}/Icons.cmake)
foreach(size ${KALVENOR_ICON_SIZES})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME ${KALVENOR_APP_ID}.png)
endforeach()
install(FILES data/kalvenor.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${KALVENOR_APP_ID}.svg)

# ---- install rules
install(TARGETS kalvenor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

configure_file(data/kalvenor.desktop.in ${CMAKE_CURRENT_BINARY_DIR}/${KALVENOR_APP_ID}.desktop @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${KALVENOR_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

configure_file(data/kalvenor.metainfo.xml.in ${CMAKE_CURRENT_BINARY_DIR}/${KALVENOR_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${KALVENOR_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

install(FILES data/kalvenor-mime.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
  RENAME ${KALVENOR_APP_ID}.xml)

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "register of the cross-connections on a main distribution frame")

# ---- the documents a Debian package carries: its changelog, its copyright
# and a manual page made from the program's own --help.
set(KALVENOR_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/kalvenor)
set(changelog ${CMAKE_CURRENT_SOURCE_DIR}/data/debian/changelog)
file(STRINGS ${changelog} newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^kalvenor \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "data/debian/changelog does not begin with version ${PROJECT_VERSION}: add its entry")
endif()
# The manual page carries the changelog's date, so it is the same whenever it is built.
execute_process(COMMAND dpkg-parsechangelog -l ${changelog} -S Timestamp
  OUTPUT_VARIABLE changelog_time OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
find_program(HELP2MAN help2man REQUIRED)
find_program(GZIP gzip REQUIRED)
set(docs ${CMAKE_CURRENT_BINARY_DIR}/debian-docs)
add_custom_command(
  OUTPUT ${docs}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${docs}
  COMMAND sh -c "${GZIP} -9nc '${changelog}' > '${docs}/changelog.gz'"
  DEPENDS ${changelog}
  VERBATIM)
add_custom_command(
  OUTPUT ${docs}/kalvenor.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${docs}
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${changelog_time} ASAN_OPTIONS=detect_leaks=0
          ${HELP2MAN} --locale=C.UTF-8 --no-info --section=1 --name=${CPACK_PACKAGE_DESCRIPTION_SUMMARY}
          --output=${docs}/kalvenor.1 $<TARGET_FILE:kalvenor>
  COMMAND ${GZIP} -9nf ${docs}/kalvenor.1
  DEPENDS kalvenor
  COMMENT "Making the manual page from kalvenor --help"
  VERBATIM)
add_custom_target(kalvenor_docs ALL DEPENDS ${docs}/changelog.gz ${docs}/kalvenor.1.gz)
install(FILES ${docs}/changelog.gz data/debian/copyright DESTINATION ${KALVENOR_DOC_DIR})
install(FILES ${docs}/kalvenor.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES data/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kalvenor)

# ---- the Debian package: `cpack -G DEB` in the build folder (`make package`).
# The menu, icon and file-type caches are refreshed by Debian's own triggers.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kalvenor)
set(CPACK_PACKAGE_VENDOR "Kalvenor")
set(CPACK_PACKAGE_CONTACT "Kalvenor maintainers <maintainers@users.noreply.c-seed-490c3538.example>")
set(CPACK_PACKAGE_DESCRIPTION
    "Keeps the register of the cross-connections wired on the main\n\
distribution frame of a telephone exchange: list, sort and search the\n\
connections, edit their paths through terminal strips and cables, keep\n\
the pick lists and print the list. The interface is in Bulgarian.")
# Stripped as Debian strips its programs (cmake/StripPackage.cmake); CPack's
# own stripping keeps sections the program does not need.
set(CPACK_STRIP_FILES OFF)
set(CPACK_KALVENOR_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/StripPackage.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The shared-library scan finds Qt's libraries; the window also needs Qt's
# platform plugins, which the program loads at run time, and libpq, which it
# loads when a server is first reached.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
if(KALVENOR_SERVER)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libpq5")
endif()
# Qt's own texts (buttons, file dialogs) in Bulgarian; the authorities a
# server's certificate is checked against.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, qt6-translations-l10n, ca-certificates")
include(CPack)
