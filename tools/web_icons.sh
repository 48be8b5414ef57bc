#!/usr/bin/env bash
# Makes the browser build's icons from the desktop icon's pixel art
# (dist/icons/orvenhal-32.png, drawn by make_assets.py): whole multiples with
# nearest neighbour, so the pixels stay sharp. The results are committed in
# src/platform/sdl/web/icons/; run again when the art changes (needs
# ImageMagick).
#
#   icon-192.png, icon-512.png    the web app manifest's icons (6x, 16x)
#   icon-maskable-512.png         the same on the page's colour, 10x, inside
#                                 the centre circle a launcher's mask keeps
#   favicon.ico                   16, 32 and 48 pixels
set -euo pipefail
cd "$(dirname "$0")/.."
art=dist/icons/orvenhal-32.png
out=src/platform/sdl/web/icons
mkdir -p "$out"
strip=(-strip -define png:exclude-chunks=date,time)
convert "$art" -sample 192x192 "${strip[@]}" "$out/icon-192.png"
convert "$art" -sample 512x512 "${strip[@]}" "$out/icon-512.png"
convert "$art" -sample 320x320 -background '#111111' -gravity center -extent 512x512 \
  "${strip[@]}" "$out/icon-maskable-512.png"
convert dist/icons/orvenhal-16.png "$art" dist/icons/orvenhal-48.png "${strip[@]}" "$out/favicon.ico"
