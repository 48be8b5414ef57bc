#!/usr/bin/env bash
# Checks the built .deb without installing it, so the machine is left as it
# was: lintian reports no error, the desktop entry and the AppStream metainfo
# pass their validators, and the program unpacked into a temporary folder
# (dpkg-deb -x) runs from any folder under Xvfb (installed_test.py).
#
#   tests/package/check_package.sh [DEB]   (default: build/package/orvenhal_*.deb)
set -euo pipefail
cd "$(dirname "$0")/../.."
debs=(build/package/orvenhal_*_amd64.deb)
deb=${1:-${debs[0]}}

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
