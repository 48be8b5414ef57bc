#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, builds the program alone
# in release with Debian's hardening flags (in build/deb), and writes
# build/package/orvenhal_<version>_amd64.deb with CPack.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --package

build=build/deb
out=build/package
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DORVENHAL_BUILD_TESTS=OFF -DORVENHAL_BUILD_BENCH=OFF -DORVENHAL_BUILD_FUZZ=OFF \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  >/dev/null
cmake --build "$build" -j"$(nproc)"

rm -rf "$out"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$PWD/cpack" >/dev/null)
mv "$build"/cpack/orvenhal_*.deb "$out"/
echo "$(ls "$out"/orvenhal_*.deb)"
