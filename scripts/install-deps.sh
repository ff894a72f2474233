#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need,
# and only those that are missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-qpa-plugins libgl-dev qt6-translations-l10n
  libdtl-dev libxxhash-dev libxlsxwriter-dev libzip-dev libxcb1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core fonts-liberation2
  xvfb xauth imagemagick poppler-utils
  librsvg2-bin dpkg-dev desktop-file-utils appstream shared-mime-info
  help2man man-db lintian
  libicu-dev
  # The server register's client library, the tests' own server, and Qt's
  # driver for the benchmark that chose between the two libraries.
  postgresql-15 libpq-dev libqt6sql6-psql
  clang libclang-rt-14-dev
  python3
  # The system's certificate authorities, and the tests' own made by openssl.
  ca-certificates openssl
)
# `install-deps.sh windows` adds what the Windows build needs: the mingw-w64
# compilers and their zlib, Ninja, Wine to run the tests, NSIS for the
# installer, zip, and GoogleTest's sources to build it for Windows.
if [ "${1:-}" = windows ]; then
  packages+=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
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

# Another apt or dpkg (often the system's automatic updates on a fresh
# machine) may hold the package database: wait for it, saying so, rather than
# stop. apt itself waits as well, for the race between the check and its start.
lock_wait=${KALVENOR_APT_LOCK_WAIT:-1800}
apt_locks='^/var/lib/dpkg/lock(-frontend)?$|^/var/lib/apt/lists/lock$|^/var/cache/apt/archives/lock$'
lock_holders() {
  lslocks -n -r -o PID,COMMAND,PATH 2>/dev/null | awk -v re="$apt_locks" '$3 ~ re {print $2 " (" $1 ")"}' | sort -u | paste -sd, - || true
}
wait_for_apt() {
  local holders waited=0
  holders=$(lock_holders)
  [ -n "$holders" ] || return 0
  echo "Waiting for another package manager to finish: $holders (up to $lock_wait s)..."
  while [ -n "$holders" ] && [ "$waited" -lt "$lock_wait" ]; do
    sleep 5
    waited=$((waited + 5))
    holders=$(lock_holders)
  done
  [ -z "$holders" ] && echo "The package database is free after $waited s."
  return 0
}
apt_get() {
  wait_for_apt
  $SUDO apt-get -o DPkg::Lock::Timeout="$lock_wait" "$@"
}

export DEBIAN_FRONTEND=noninteractive
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
