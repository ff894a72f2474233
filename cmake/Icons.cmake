# The program's icon, on every system.

# PNG sizes rendered from the hand-drawn SVGs at build time.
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
endforeach()

# The same pictures are the window's icon.
qt_add_resources(kalvenor kalvenor_icons
  PREFIX /icons
  BASE ${CMAKE_CURRENT_BINARY_DIR}/icons
  FILES ${KALVENOR_ICON_PNGS})

