# The Windows program: its icon and version in the .exe, and the install rules
# that put beside kalvenor.exe the Qt libraries and plugins it loads and the
# mingw-w64 runtime. `make windows` installs into a staging folder and makes
# the zip and the installer from it (scripts/package-windows.sh).

enable_language(RC)

include(${CMAKE_CURRENT_LIST_DIR}/Icons.cmake)

# ---- the .exe's icon: every rendered size in one .ico.
find_program(MAGICK_CONVERT convert REQUIRED)
set(KALVENOR_ICO ${CMAKE_CURRENT_BINARY_DIR}/kalvenor.ico)
add_custom_command(
  OUTPUT ${KALVENOR_ICO}
  COMMAND ${MAGICK_CONVERT} ${KALVENOR_ICON_PNGS} ${KALVENOR_ICO}
  DEPENDS ${KALVENOR_ICON_PNGS}
  COMMENT "Making the Windows icon"
  VERBATIM)
string(REPLACE "." "," KALVENOR_VERSION_COMMAS "${PROJECT_VERSION}")
configure_file(data/windows/kalvenor.rc.in ${CMAKE_CURRENT_BINARY_DIR}/kalvenor.rc @ONLY)
target_sources(kalvenor PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/kalvenor.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/kalvenor.rc PROPERTIES OBJECT_DEPENDS ${KALVENOR_ICO})

# ---- install rules: everything in one folder.
install(TARGETS kalvenor RUNTIME DESTINATION .)
install(FILES ${KALVENOR_ICO} DESTINATION .)
foreach(module Core Gui Widgets PrintSupport)
  install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION .)
endforeach()
# The plugins Qt loads at run time: the Windows screen and the Windows look.
# Windows' printers are served by Qt6PrintSupport itself, and the pictures the
# program reads (PNG icons, BMP logos) by Qt6Gui, with no plugin.
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)

# Qt's own texts in Bulgarian, found by the program in "translations" beside
# it. Debian's file serves: it is the same Qt 6.4, and .qm files are the same
# on every system.
set(KALVENOR_QT_BG /usr/share/qt6/translations/qtbase_bg.qm)
if(NOT EXISTS ${KALVENOR_QT_BG})
  message(FATAL_ERROR "${KALVENOR_QT_BG} is missing: install qt6-translations-l10n (scripts/install-deps.sh)")
endif()
install(FILES ${KALVENOR_QT_BG} DESTINATION translations)

# The PostgreSQL client library and the OpenSSL it talks TLS through, as
# scripts/build-qt-windows.sh builds them into the cache.
if(KALVENOR_SERVER)
  foreach(dll libpq.dll libssl-3-x64.dll libcrypto-3-x64.dll)
    set(path ${KALVENOR_WINDOWS_PREFIX}/bin/${dll})
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "${path} is missing: run scripts/build-qt-windows.sh openssl libpq")
    endif()
    install(FILES ${path} DESTINATION .)
  endforeach()
  # Neither libpq nor OpenSSL reads the Windows certificate store: the
  # program checks a server's certificate against Debian's bundle of the
  # authorities browsers trust (ca-certificates), shipped beside it.
  set(KALVENOR_CA_BUNDLE /etc/ssl/certs/ca-certificates.crt)
  if(NOT EXISTS ${KALVENOR_CA_BUNDLE})
    message(FATAL_ERROR "${KALVENOR_CA_BUNDLE} is missing: install ca-certificates (scripts/install-deps.sh)")
  endif()
  install(FILES ${KALVENOR_CA_BUNDLE} DESTINATION .)
endif()

# The compiler's own runtime libraries, which Qt's libraries need too.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "The mingw-w64 runtime ${dll} was not found")
  endif()
  install(FILES ${path} DESTINATION .)
  list(APPEND KALVENOR_MINGW_RUNTIME_DIRS ${path})
endforeach()
