#!/usr/bin/env bash
# Builds, once, what the Windows build of the program needs and Debian does not
# ship for Windows: Qt (from Debian's own qt6-base source, the same 6.4.2 as the
# host's), libzip and libxlsxwriter (from Debian's sources too, static, over
# Debian's mingw-w64 zlib), GoogleTest and xxHash, and the PostgreSQL client
# library with the OpenSSL it talks TLS through (from Debian's postgresql-15
# and openssl, shared: they go beside the program as DLLs), cross-compiled with
# mingw-w64 into a cache
# folder outside the checkout, with the headers of the line diff (dtl) beside
# them. Later runs find them there and return at
# once. Each piece is redone only if its stamp file is missing.
#
#   KALVENOR_WINDOWS_CACHE   the cache folder (default ~/.cache/kalvenor-windows)
#   JOBS                     parallel compile jobs (default: the number of cores)
#
# Arguments name the pieces to build (qt, xxhash, dtl, gtest, libzip,
# xlsxwriter, openssl, libpq); with none, all of them.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cache=${KALVENOR_WINDOWS_CACHE:-$HOME/.cache/kalvenor-windows}
prefix=$cache/prefix
toolchain=$here/cmake/windows-mingw.cmake
KALVENOR_MINGW=x86_64-w64-mingw32
jobs=${JOBS:-$(nproc)}
export KALVENOR_WINDOWS_PREFIX=$prefix

"$here/scripts/install-deps.sh" windows

mkdir -p "$cache/src" "$cache/stamps" "$prefix"
started=$(date +%s)

# The source lines of the machine's own apt configuration, each `deb` line
# (or deb822 stanza) turned into `deb-src`, in a private folder: the servers
# are the ones this machine already installs from, and the system's apt
# configuration is left as it is.
write_source_lists() {
  local out=$1 list parts f
  eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
  rm -rf "$out" && mkdir -p "$out/parts"
  : > "$out/sources.list"
  for f in "$list" "$parts"*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb\([[:space:]]\)/deb-src\1/p' "$f" >> "$out/sources.list"
  done
  for f in "$parts"*.sources; do
    [ -f "$f" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" > "$out/parts/$(basename "$f")"
  done
  if ! grep -qs '^deb-src' "$out/sources.list" && ! grep -qs '^Types: deb-src' "$out/parts/"*.sources; then
    echo "No 'deb' lines in this machine's apt sources ($list, $parts) to fetch Debian's sources from." >&2
    exit 1
  fi
}

# Debian source packages, fetched with the private source lists above.
fetch_source() {
  local package=$1
  local apt=(apt-get -o Dir::Etc::SourceList="$cache/src/sources/sources.list"
             -o Dir::Etc::SourceParts="$cache/src/sources/parts"
             -o Dir::State::Lists="$cache/src/lists" -o Dir::Cache="$cache/src/apt-cache")
  if [ ! -f "$cache/src/lists.stamp" ]; then
    write_source_lists "$cache/src/sources"
    mkdir -p "$cache/src/lists/partial" "$cache/src/apt-cache/archives/partial"
    # A source line whose server keeps no sources (a third party's) fails
    # alone; the package's own fetch below says whether Debian's were found.
    if "${apt[@]}" update -qq; then
      touch "$cache/src/lists.stamp"
    fi
  fi
  rm -rf "$cache/src/$package"
  (cd "$cache/src" && "${apt[@]}" source --download-only -qq "$package" 2>&1 | grep -v '^W: Download is performed unsandboxed' || true)
  local dsc
  dsc=$(ls -t "$cache/src/${package}"_*.dsc | head -1)
  (cd "$cache/src" && dpkg-source -x "$dsc" "$package" >/dev/null)
}

cross_cmake() {
  cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
}

step() {
  local name=$1; shift
  if [ -f "$cache/stamps/$name" ]; then
    return
  fi
  local t0=$(date +%s)
  echo "== building $name for Windows"
  "$@"
  touch "$cache/stamps/$name"
  echo "== $name took $(( $(date +%s) - t0 )) s"
}

build_qt() {
  fetch_source qt6-base
  rm -rf "$cache/qt-build"
  # Only what the program and its tests use. Debian's source leaves out the
  # tablet header, so tablet events are off; the Windows platform plugin of 6.4
  # needs OpenGL's headers, which mingw has, so OpenGL stays on.
  cross_cmake -S "$cache/src/qt6-base" -B "$cache/qt-build" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_icu=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_zstd=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_testlib=ON -DFEATURE_printsupport=ON \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_doubleconversion=OFF
  cmake --build "$cache/qt-build" -j"$jobs"
  cmake --install "$cache/qt-build"
}

build_gtest() {
  rm -rf "$cache/gtest-build"
  cross_cmake -S /usr/src/googletest -B "$cache/gtest-build" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  cmake --build "$cache/gtest-build" -j"$jobs"
  cmake --install "$cache/gtest-build"
}

# The line diff is headers only: the host's copies serve Windows as they are.
build_dtl() {
  mkdir -p "$prefix/include"
  rm -rf "$prefix/include/dtl"
  cp -r /usr/include/dtl "$prefix/include/"
}

# xxHash is one header; its implementation is compiled from the host's copy of it.
build_xxhash() {
  local dir=$cache/xxhash-build
  rm -rf "$dir" && mkdir -p "$dir"
  printf '#define XXH_IMPLEMENTATION\n#define XXH_STATIC_LINKING_ONLY\n#include "xxhash.h"\n' > "$dir/xxhash.c"
  cp /usr/include/xxhash.h "$dir/"
  x86_64-w64-mingw32-gcc-posix -O2 -c "$dir/xxhash.c" -o "$dir/xxhash.o"
  x86_64-w64-mingw32-ar rcs "$dir/libxxhash.a"  "$dir/xxhash.o"
  mkdir -p "$prefix/include" "$prefix/lib"
  cp "$dir/xxhash.h" "$prefix/include/"
  cp "$dir/libxxhash.a" "$prefix/lib/"
}

# The zip reader of the XLSX import, static, without the compressions and the
# encryption a workbook never uses. zlib is Debian's own mingw-w64 build.
mingw_zlib=(-DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include)
build_libzip() {
  fetch_source libzip
  rm -rf "$cache/libzip-build"
  cross_cmake -S "$cache/src/libzip" -B "$cache/libzip-build" -DBUILD_SHARED_LIBS=OFF "${mingw_zlib[@]}" \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF \
    -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  cmake --build "$cache/libzip-build" -j"$jobs"
  cmake --install "$cache/libzip-build"
}

# The XLSX writer of the export, static, with the zip code it carries.
build_xlsxwriter() {
  fetch_source libxlsxwriter
  rm -rf "$cache/xlsxwriter-build"
  cross_cmake -S "$cache/src/libxlsxwriter" -B "$cache/xlsxwriter-build" -DBUILD_SHARED_LIBS=OFF \
    -DUSE_SYSTEM_MINIZIP=OFF "${mingw_zlib[@]}"
  cmake --build "$cache/xlsxwriter-build" -j"$jobs"
  cmake --install "$cache/xlsxwriter-build"
}

# OpenSSL as DLLs (libcrypto-3-x64.dll, libssl-3-x64.dll), for libpq's TLS.
# Built in its own source folder, as its Configure expects.
build_openssl() {
  fetch_source openssl
  (
    cd "$cache/src/openssl"
    ./Configure mingw64 --cross-compile-prefix=${KALVENOR_MINGW}- shared no-tests \
      --prefix="$prefix" --libdir=lib --openssldir="$prefix/ssl"
    make -j"$jobs" build_libs
    make install_dev
  )
}

# libpq.dll from PostgreSQL's own source: configure for mingw, then only the
# client library and what it is made of (the port and common code).
build_libpq() {
  fetch_source postgresql-15
  (
    cd "$cache/src/postgresql-15"
    ./configure --host=${KALVENOR_MINGW} --prefix="$prefix" --with-ssl=openssl \
      --without-readline --without-icu --without-zlib --without-gssapi --without-ldap \
      CC=${KALVENOR_MINGW}-gcc-posix CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
    make -j"$jobs" -C src/interfaces/libpq
    make -C src/include install
    make -C src/interfaces/libpq install
  )
}

all_steps=(qt xxhash dtl gtest libzip xlsxwriter openssl libpq)
for name in "${@:-${all_steps[@]}}"; do
  step "$name" "build_$name"
done

echo "Windows libraries are ready in $prefix ($(( $(date +%s) - started )) s this run)."
