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
# Qt's offscreen platform on Windows reads fonts only from one folder of font
# files; the tests get the same fonts as on Linux (DejaVu and Liberation).
mkdir -p "$cache/fonts"
for f in /usr/share/fonts/truetype/dejavu/DejaVuSans*.ttf /usr/share/fonts/truetype/liberation2/*.ttf; do
  [ -e "$f" ] && [ ! -e "$cache/fonts/${f##*/}" ] && cp "$f" "$cache/fonts/"
done
export QT_QPA_FONTDIR="$(windows_path "$cache/fonts")"
