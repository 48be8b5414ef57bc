#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, builds the program alone
# in release with Debian's hardening flags (in build/deb), and writes
# build/package/orvenhal_<version>_amd64.deb with CPack.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --package

build=build/deb
out=build/package
# The deb preset takes Debian's hardening flags from these.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
ORVENHAL_DEB_CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ORVENHAL_DEB_CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ORVENHAL_DEB_LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export ORVENHAL_DEB_CFLAGS ORVENHAL_DEB_CXXFLAGS ORVENHAL_DEB_LDFLAGS
cmake --preset deb >/dev/null
cmake --build --preset deb -j"$(nproc)"

rm -rf "$out"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$PWD/cpack" >/dev/null)
mv "$build"/cpack/orvenhal_*.deb "$out"/
echo "$(ls "$out"/orvenhal_*.deb)"
