# Sourced by the Makefile's Windows targets: where the Windows libraries are,
# and how Wine runs the Windows programs (its own prefix in the cache folder,
# quiet, without the .NET and browser add-ons it would offer to download).
cache=${KALVENOR_WINDOWS_CACHE:-$HOME/.cache/kalvenor-windows}
export KALVENOR_WINDOWS_PREFIX=$cache/prefix
export WINEPREFIX=$cache/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINE=/usr/lib/wine/wine64
# The Qt libraries and the compiler's runtime, found by the test programs
# that run from the build folder.
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
mingw_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
winpthread=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")
export WINEPATH="$(windows_path "$KALVENOR_WINDOWS_PREFIX/bin");$(windows_path "$mingw_runtime");$(windows_path "$winpthread")"
export QT_PLUGIN_PATH="$(windows_path "$KALVENOR_WINDOWS_PREFIX/plugins")"
