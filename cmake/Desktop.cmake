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

# ---- the Debian package: `cpack -G DEB` in the build folder (`make package`).
# The menu, icon and file-type caches are refreshed by Debian's own triggers.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kalvenor)
set(CPACK_PACKAGE_VENDOR "Kalvenor")
set(CPACK_PACKAGE_CONTACT "Kalvenor maintainers <maintainers@users.noreply.c-seed-490c3538.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "register of the cross-connections on a main distribution frame")
set(CPACK_PACKAGE_DESCRIPTION
    "Keeps the register of the cross-connections wired on the main distribution frame\n\
of a telephone exchange: list, sort and search the connections, edit their paths\n\
through terminal strips and cables, keep the pick lists and print the list.\n\
The interface is in Bulgarian.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The shared-library scan finds Qt's libraries; the window also needs Qt's
# platform plugins, which the program loads at run time.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2")
include(CPack)
