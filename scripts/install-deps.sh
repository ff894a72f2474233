#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need,
# and only those that are missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-qpa-plugins libgl-dev
  libdtl-dev libxxhash-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libxxhash-dev
  fonts-dejavu-core fonts-liberation2
  xvfb xauth imagemagick poppler-utils
  librsvg2-bin dpkg-dev desktop-file-utils appstream shared-mime-info
  clang libclang-rt-14-dev
  python3
)
# `install-deps.sh windows` adds what the Windows build needs: the mingw-w64
# compilers, Ninja, Wine to run the tests, NSIS for the installer, zip, and
# GoogleTest's sources to build it for Windows.
if [ "${1:-}" = windows ]; then
  packages+=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    ninja-build wine64 nsis zip googletest dpkg-dev xz-utils
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Missing Debian packages: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    SUDO=sudo
  else
    echo "Run as root, or: sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
else
  SUDO=
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
