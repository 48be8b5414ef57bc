#!/usr/bin/env bash
# Installs what the Windows cross build and its tests under Wine need on
# Debian 12, and adds deb-src beside each Debian source so that apt-get source
# can fetch the libraries built for Windows. Quick when all is already there.
set -euo pipefail

packages=(
  cmake make dpkg-dev g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest libstb-dev
  fonts-ipafont-gothic zip
  wine wine64 xvfb xdotool x11-utils imagemagick python3
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
apt_get() {
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 "$@"
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
need_update=0
((${#missing[@]})) && need_update=1

# Source entries: the deb822 file of a Debian 12 installation gains deb-src
# next to deb, so the sources come from the same suites as the binaries.
sources_file=/etc/apt/sources.list.d/debian.sources
if ! apt-cache showsrc --only-source libsdl2 2>/dev/null | grep -q '^Version:'; then
  if [ -f "$sources_file" ] && grep -q '^Types: deb$' "$sources_file"; then
    echo "Adding deb-src to $sources_file"
    $sudo sed -i 's/^Types: deb$/Types: deb deb-src/' "$sources_file"
  elif [ -f /etc/apt/sources.list ] && ! grep -q '^deb-src ' /etc/apt/sources.list; then
    echo "Adding deb-src lines to /etc/apt/sources.list"
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $sudo tee -a /etc/apt/sources.list >/dev/null
  fi
  need_update=1
fi

if ((need_update)); then
  apt_get update -qq
fi
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi
