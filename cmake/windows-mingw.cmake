# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the posix-thread
# compilers, which C++ threads need). Libraries are looked up only in mingw's own
# folder and in the folder scripts/build-qt-windows.sh builds Qt and the rest into
# (KALVENOR_WINDOWS_PREFIX in the environment, ~/.cache/kalvenor-windows/prefix
# by default), never among the host's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KALVENOR_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KALVENOR_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KALVENOR_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KALVENOR_MINGW}-windres)

if(DEFINED ENV{KALVENOR_WINDOWS_PREFIX})
  set(KALVENOR_WINDOWS_PREFIX $ENV{KALVENOR_WINDOWS_PREFIX})
else()
  set(KALVENOR_WINDOWS_PREFIX $ENV{HOME}/.cache/kalvenor-windows/prefix)
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${KALVENOR_MINGW} ${KALVENOR_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config, where a build asks it (Qt's does), never answers with the
# host's libraries.
set(ENV{PKG_CONFIG_LIBDIR} ${KALVENOR_WINDOWS_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
