#!/usr/bin/env bash
# Installs what Orvenhal needs on Debian 12, as root or through sudo. Quick when
# all is already there: apt-get runs only for missing packages.
#
#   scripts/install-deps.sh            what building and playing the game need
#   scripts/install-deps.sh --package  that, and what building the .deb needs
#   scripts/install-deps.sh --tests    all that, and what the tests, the
#                                      benchmarks and the asset tools need
#   scripts/install-deps.sh --web      what building and playing need, and what
#                                      the browser build needs (scripts/build-web.sh)
#   scripts/install-deps.sh --board    what building and playing need, and what
#                                      the score board server and its front need
set -euo pipefail

# Building the game and running it.
packages=(
  build-essential cmake pkg-config
  libsdl2-dev libsdl2-image-dev libsdl2-mixer-dev libsdl2-ttf-dev libfontconfig-dev libstb-dev libmpg123-dev
  libpulse-dev
  fonts-ipafont-gothic
)
# orvenhal-submit, the HTTP client --submit runs (in the .deb, and beside the
# board): cpp-httplib, JSON.
client_packages=(libcpp-httplib-dev nlohmann-json3-dev)
# Building the score board server, and nginx, its front (scripts/run-board.sh,
# and the tests).
board_packages=("${client_packages[@]}" libsqlite3-dev libpqxx-dev libicu-dev nettle-dev nginx)
# Building the .deb (CPack runs dpkg-shlibdeps and file).
package_packages=("${client_packages[@]}" dpkg-dev file)
# The tests, benchmarks, fuzzers and asset generators, and the checks of the
# .deb; the board's tests start a PostgreSQL 15 cluster of their own.
test_packages=(
  "${package_packages[@]}" "${board_packages[@]}"
  git python3 systemd
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  xvfb xdotool x11-utils imagemagick openbox valgrind lame vorbis-tools
  chromium python3-websocket
  pulseaudio pulseaudio-utils pipewire pipewire-pulse
  lintian desktop-file-utils appstream
  postgresql-15
)
# The browser build: Debian's emscripten, the source packages of the SDL2
# libraries (dpkg-dev unpacks them), the font cutter and zip.
web_packages=(emscripten dpkg-dev fonttools zip)

for arg in "$@"; do
  case "$arg" in
    --package) packages+=("${package_packages[@]}") ;;
    --tests) packages+=("${test_packages[@]}") ;;
    --web) packages+=("${web_packages[@]}") ;;
    --board) packages+=("${board_packages[@]}") ;;
    *)
      echo "usage: $0 [--package] [--tests] [--web] [--board]" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
fi
