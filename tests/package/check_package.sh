#!/usr/bin/env bash
# Checks the built .deb without installing it, so the machine is left as it
# was: it depends on what the program loads at run time, lintian reports no
# error, the desktop entry and the AppStream metainfo pass their validators,
# and the program unpacked into a temporary folder (dpkg-deb -x) runs from any
# folder under Xvfb (installed_test.py).
#
#   tests/package/check_package.sh [DEB]   (default: build/package/orvenhal_*.deb)
set -euo pipefail
cd "$(dirname "$0")/../.."
debs=(build/package/orvenhal_*_amd64.deb)
deb=${1:-${debs[0]}}

echo "--- dependencies the library scan cannot see"
# The font is found through fontconfig and SDL2_mixer loaded at run time.
depends=$(dpkg-deb -f "$deb" Depends)
for package in fonts-ipafont-gothic libsdl2-mixer-2.0-0; do
  if ! grep -qE "(^|, )$package( |,|$)" <<<"$depends"; then
    echo "Depends lacks $package: $depends" >&2
    exit 1
  fi
done

echo "--- lintian $deb"
lintian --fail-on error --display-info "$deb"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

echo "--- desktop-file-validate"
desktop-file-validate "$root"/usr/share/applications/*.desktop
echo "--- appstreamcli validate"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
echo "--- the unpacked program"
python3 tests/package/installed_test.py \
  --binary "$root/usr/games/orvenhal" --assets "$root/usr/share/games/orvenhal"
