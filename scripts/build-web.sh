#!/usr/bin/env bash
# Builds the browser version of the game into build/web/ (or the folder
# ORVENHAL_WEB_OUT names; its objects go to build/web-objects/ or
# ORVENHAL_WEB_OBJECTS, so that two builds can sit side by side): index.html
# with its page.css and page.js, the web app's manifest.webmanifest, icons
# and service worker sw.js, orvenhal.js, orvenhal.wasm and orvenhal.data
# (the pictures, the sounds and a cut of the font holding only the glyphs the
# game draws), and build/web/Orvenhal-<version>-web.zip with the same files.
# Any static file server can serve the folder (scripts/serve-web.sh does, on
# 127.0.0.1).
#
# Installs what is missing (Debian's emscripten, fonttools, zip) and builds
# the SDL2 libraries once (scripts/web-deps.sh, cached outside the clone).
set -euo pipefail
cd "$(dirname "$0")/.."

prefix="$(scripts/web-deps.sh)"
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

objects="$(realpath -m "${ORVENHAL_WEB_OBJECTS:-build/web-objects}")"
out="$(realpath -m "${ORVENHAL_WEB_OUT:-build/web}")"
mkdir -p "$objects/fonts" "$out"

# IPAGothic is about 6 MB; the game draws a few dozen of its glyphs.
tools/web_glyphs.py . >"$objects/glyphs.txt"
pyftsubset /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf \
  --text-file="$objects/glyphs.txt" --output-file="$objects/fonts/ipag.ttf.new"
mv "$objects/fonts/ipag.ttf.new" "$objects/fonts/ipag.ttf"

# Where the libraries were found is cached with the objects; libraries built
# anew (other versions or flags) sit under another prefix, so the cache goes.
if [ -f "$objects/CMakeCache.txt" ] && ! grep -q "^SDL2_DIR:PATH=$prefix/" "$objects/CMakeCache.txt"; then
  rm -f "$objects/CMakeCache.txt"
fi
nice -n 10 emcmake cmake --preset web -B "$objects" -DCMAKE_FIND_ROOT_PATH="$prefix" \
  -DCMAKE_PREFIX_PATH="$prefix" -DORVENHAL_WEB_FONT="$objects/fonts/ipag.ttf" >/dev/null
nice -n 10 cmake --build "$objects" -j"$(nproc)" --target orvenhal

cp "$objects"/src/orvenhal.js "$objects"/src/orvenhal.wasm "$objects"/src/orvenhal.data "$out"/
web=src/platform/sdl/web
page=(index.html page.css page.js manifest.webmanifest)
icons=(favicon.ico icon-192.png icon-512.png icon-maskable-512.png)
for name in "${page[@]}"; do cp "$web/$name" "$out/"; done
for name in "${icons[@]}"; do cp "$web/icons/$name" "$out/"; done
# The service worker keeps these (the folder itself standing for index.html),
# in a cache named after their contents: each build that changes anything is
# a new worker, and replaces the old copy whole.
kept=(page.css page.js manifest.webmanifest orvenhal.js orvenhal.wasm orvenhal.data "${icons[@]}")
cache_version="$( (cat "$web/sw.js" && cd "$out" && cat index.html "${kept[@]}") | sha256sum | cut -c1-16)"
list="$(printf '"%s", ' ./ "${kept[@]}")"
sed -e "s|@VERSION@|$cache_version|" -e "s|@FILES@|[${list%, }]|" "$web/sw.js" >"$out/sw.js"
# Compressed once here, for servers that send a file's .gz as it is
# (scripts/serve-web.sh, nginx's gzip_static and the like); not the PNGs,
# already compressed.
for name in "${page[@]}" sw.js favicon.ico orvenhal.js orvenhal.wasm orvenhal.data; do
  gzip -9 -n -c "$out/$name" >"$out/$name.gz"
done
version="$(sed -n 's/^project(Orvenhal VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
zip_name="Orvenhal-$version-web.zip"
rm -f "$out/$zip_name"
(cd "$out" && zip -q -X "$zip_name" "${page[@]}" sw.js "${icons[@]}" orvenhal.js orvenhal.wasm orvenhal.data)
echo "build-web: $out/ and $out/$zip_name"
