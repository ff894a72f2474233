# Installing the program as a desktop program: the icon,
# the desktop entry, the register's file type, the AppStream metadata, and the
# Debian package built from the same install rules.

include(GNUInstallDirs)

# One name for the desktop entry, the icon, the metadata and the file type.
set(KALVENOR_APP_ID "bg.zarvelica.Kalvenor" CACHE STRING "Reverse-DNS id of the program's desktop files")

target_compile_definitions(kalvenor PRIVATE KALVENOR_APP_ID="${KALVENOR_APP_ID}")

# ---- the icon: PNG sizes rendered from the hand-drawn SVGs at build time.
# The small sizes have their own drawing with fewer, thicker parts.
find_program(RSVG_CONVERT rsvg-convert)
if(NOT RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert not found: install librsvg2-bin (scripts/install-deps.sh does)")
endif()

set(KALVENOR_ICON_SIZES 16 22 24 32 48 64 128 256)
set(KALVENOR_ICON_PNGS)
foreach(size ${KALVENOR_ICON_SIZES})
  if(size LESS 32)
    set(svg ${PROJECT_SOURCE_DIR}/data/kalvenor-small.svg)
  else()
    set(svg ${PROJECT_SOURCE_DIR}/data/kalvenor.svg)
  endif()
  set(png ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${svg}
    DEPENDS ${svg}
    COMMENT "Rendering the ${size}x${size} icon"
    VERBATIM)
  list(APPEND KALVENOR_ICON_PNGS ${png})
  install(FILES ${png}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME ${KALVENOR_APP_ID}.png)
endforeach()
install(FILES data/kalvenor.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${KALVENOR_APP_ID}.svg)

# The same pictures are the window's icon.
qt_add_resources(kalvenor kalvenor_icons
  PREFIX /icons
  BASE ${CMAKE_CURRENT_BINARY_DIR}/icons
  FILES ${KALVENOR_ICON_PNGS})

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
