#!/usr/bin/env bash
# Installs every Debian package Kalvero needs (skipping what is already there),
# then configures and builds into ./build.  Safe to run again: a second run only
# rebuilds what changed.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # toolchain; clang with its sanitizer runtimes and symbolizer for the
  # second, sanitized build of the tests (scripts/test.sh)
  g++ cmake ninja-build pkg-config
  clang libclang-rt-14-dev llvm-14
  # engine
  libxml2-dev libxml2-utils
  # spreadsheet layer
  libxlsxwriter-dev libzip-dev zlib1g-dev
  # user interface
  qt6-base-dev qt6-svg-dev qt6-translations-l10n libgl-dev
  fonts-dejavu-core fonts-dejavu-extra xvfb xauth
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-xlrd python3-xlwt python3-openpyxl python3-odf locales
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

BUILD_TYPE=${BUILD_TYPE:-Release}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE"
cmake --build build -j "$(nproc)"
