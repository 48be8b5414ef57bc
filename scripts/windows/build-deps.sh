#!/usr/bin/env bash
# Builds the libraries the Windows program links statically (SDL2, SDL2_image,
# SDL2_mixer, SDL2_ttf, FreeType, and GoogleTest for the unit tests) from
# Debian's own source packages, for x86_64-w64-mingw32, with CMake.
#
# The result is cached outside the clone under ~/.cache/orvenhal/windows/,
# keyed by the source package versions, the cross compiler's version and this
# script (which holds every build flag), so a second run only checks the key.
# Prints the install prefix as the last line of stdout; build logs go to
# stderr only when a step fails. Expects scripts/windows/install-deps.sh to
# have run (compiler, deb-src entries).
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
toolchain="$repo/cmake/mingw-w64-x86_64.cmake"
cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/orvenhal/windows"
jobs="$(nproc)"

# The newest version apt-get source would fetch: compared with dpkg's own
# ordering, since a point release and its update can both be listed.
source_version() {
  local best="" v
  for v in $(apt-cache showsrc --only-source "$1" | awk '/^Version:/ {print $2}'); do
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best="$v"; fi
  done
  [ -n "$best" ] || { echo "no source package $1 (is a deb-src entry missing?)" >&2; exit 1; }
  echo "$best"
}

sources=(libsdl2 libsdl2-image libsdl2-mixer libsdl2-ttf freetype)
declare -A version
for s in "${sources[@]}"; do version[$s]="$(source_version "$s")"; done
gtest_version="$(dpkg-query -W -f='${Version}' googletest)"
compiler="$(x86_64-w64-mingw32-g++-posix --version | head -1)"

key="$( {
  for s in "${sources[@]}"; do echo "$s ${version[$s]}"; done
  echo "googletest $gtest_version"
  echo "$compiler"
  cat "$0" "$toolchain"
} | sha256sum | cut -c1-16)"
prefix="$cache_root/deps-$key"

if [ -f "$prefix/.complete" ]; then
  echo "Windows dependencies: cached in $prefix" >&2
  echo "$prefix"
  exit 0
fi

echo "Windows dependencies: building into $prefix (a few minutes)" >&2
mkdir -p "$cache_root"
# Built beside the final folder and moved into place at the end, so that an
# interrupted or concurrent run never leaves a half-built prefix behind a key.
work="$(mktemp -d "$cache_root/building-$key.XXXXXX")"
trap 'rm -rf "$work"' EXIT
stage="$work/prefix"
log="$work/log"

# run <what> <command...>: quiet unless it fails.
run() {
  local what="$1"; shift
  if ! nice -n 10 "$@" >>"$log" 2>&1; then
    echo "Windows dependencies: $what failed; log:" >&2
    tail -n 60 "$log" >&2
    exit 1
  fi
}

# cmake_build <name> <source dir> <cmake -D options...>
cmake_build() {
  local name="$1" src="$2"; shift 2
  local started=$SECONDS
  run "$name configure" cmake -S "$src" -B "$work/build-$name" -G "Unix Makefiles" \
    --toolchain "$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$stage" \
    -DCMAKE_FIND_ROOT_PATH="$stage" \
    -DBUILD_SHARED_LIBS=OFF \
    "$@"
  run "$name build" cmake --build "$work/build-$name" -j"$jobs"
  run "$name install" cmake --install "$work/build-$name"
  echo "  $name: $((SECONDS - started)) s" >&2
}

(
  cd "$work"
  for s in "${sources[@]}"; do
    run "apt-get source $s" apt-get source -qq "$s=${version[$s]}"
  done
)
# apt-get source unpacks into <package>-<upstream version>.
srcdir() { local v="${version[$1]#*:}"; echo "$work/$1-${v%-*}"; }

cmake_build SDL2 "$(srcdir libsdl2)" \
  -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_UNINSTALL=ON

cmake_build freetype "$(srcdir freetype)" \
  -DFT_DISABLE_ZLIB=TRUE -DFT_DISABLE_BZIP2=TRUE -DFT_DISABLE_PNG=TRUE \
  -DFT_DISABLE_HARFBUZZ=TRUE -DFT_DISABLE_BROTLI=TRUE

# Debian's tarballs drop external/, but keep the single-header decoders:
# stb_image for PNG and JPEG, dr_mp3 / dr_flac / stb_vorbis for sound.
cmake_build SDL2_image "$(srcdir libsdl2-image)" \
  -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_DEPS_SHARED=OFF -DSDL2IMAGE_SAMPLES=OFF \
  -DSDL2IMAGE_BACKEND_STB=ON -DSDL2IMAGE_BACKEND_WIC=OFF \
  -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_JPG=ON \
  -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=OFF

# SDL2_image 2.6.3's installed config calls find_dependency(JPEG) and
# find_dependency(PNG) whenever JPG/PNG support is on, even though stb_image
# decodes both here and nothing links libjpeg or libpng; the game's configure
# would then fail looking for Windows builds of them. Ask only when the stb
# backend is off.
for f in "$stage"/lib/cmake/SDL2_image/SDL2_imageConfig.cmake; do
  sed -i -e 's/^if(SDL2IMAGE_JPG AND NOT SDL2IMAGE_VENDORED/if(SDL2IMAGE_JPG AND NOT SDL2IMAGE_BACKEND_STB AND NOT SDL2IMAGE_VENDORED/' \
         -e 's/^if(SDL2IMAGE_PNG AND NOT SDL2IMAGE_VENDORED/if(SDL2IMAGE_PNG AND NOT SDL2IMAGE_BACKEND_STB AND NOT SDL2IMAGE_VENDORED/' "$f"
  grep -q 'SDL2IMAGE_PNG AND NOT SDL2IMAGE_BACKEND_STB' "$f" ||
    { echo "SDL2_image config workaround did not apply to $f" >&2; exit 1; }
done

cmake_build SDL2_mixer "$(srcdir libsdl2-mixer)" \
  -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_DEPS_SHARED=OFF -DSDL2MIXER_SAMPLES=OFF \
  -DSDL2MIXER_CMD=OFF \
  -DSDL2MIXER_MP3=ON -DSDL2MIXER_MP3_DRMP3=ON -DSDL2MIXER_MP3_MPG123=OFF \
  -DSDL2MIXER_FLAC=ON -DSDL2MIXER_FLAC_DRFLAC=ON -DSDL2MIXER_FLAC_LIBFLAC=OFF \
  -DSDL2MIXER_VORBIS=STB -DSDL2MIXER_WAVE=ON \
  -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_OPUS=OFF

cmake_build SDL2_ttf "$(srcdir libsdl2-ttf)" \
  -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF -DSDL2TTF_SAMPLES=OFF

# Installed static only, SDL2_image, SDL2_mixer and SDL2_ttf define just
# <name>::<name>-static; SDL2's own config adds the plain SDL2::SDL2 in that
# case, these do not. Add the plain names the same way, so the game links the
# same targets on Linux and Windows.
for lib in SDL2_image SDL2_mixer SDL2_ttf; do
  cat >>"$stage/lib/cmake/$lib/${lib}Config.cmake" <<EOF

# Added by Orvenhal's scripts/windows/build-deps.sh: the plain target name.
if(TARGET $lib::$lib-static AND NOT TARGET $lib::$lib)
  add_library($lib::$lib INTERFACE IMPORTED)
  set_target_properties($lib::$lib PROPERTIES INTERFACE_LINK_LIBRARIES $lib::$lib-static)
endif()
EOF
done

# GoogleTest from Debian's googletest package (sources in /usr/src).
cmake_build googletest /usr/src/googletest \
  -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF

# Licence texts of what the program links, for the Windows zip.
mkdir -p "$stage/licenses"
cp "$(srcdir libsdl2)/LICENSE.txt" "$stage/licenses/SDL2.txt"
cp "$(srcdir libsdl2)/src/hidapi/LICENSE-bsd.txt" "$stage/licenses/SDL2-hidapi.txt"
cp "$(srcdir libsdl2-image)/LICENSE.txt" "$stage/licenses/SDL2_image.txt"
cp "$(srcdir libsdl2-mixer)/LICENSE.txt" "$stage/licenses/SDL2_mixer.txt"
cp "$(srcdir libsdl2-mixer)/src/codecs/dr_libs/LICENSE" "$stage/licenses/dr_libs.txt"
cp "$(srcdir libsdl2-ttf)/LICENSE.txt" "$stage/licenses/SDL2_ttf.txt"
cp "$(srcdir freetype)/docs/FTL.TXT" "$stage/licenses/FreeType-FTL.txt"
# stb_image and stb_vorbis carry theirs at the end of the header.
sed -n '/^This software is available under 2 licenses/,/^\*\//p' "$(srcdir libsdl2-image)/stb_image.h" |
  sed '$d' >"$stage/licenses/stb.txt"
[ -s "$stage/licenses/stb.txt" ] || { echo "no licence text in stb_image.h" >&2; exit 1; }
{
  for s in "${sources[@]}"; do echo "$s ${version[$s]}"; done
  echo "googletest $gtest_version"
  echo "$compiler"
} >"$stage/versions.txt"

touch "$stage/.complete"
rm -rf "$prefix"
mv "$stage" "$prefix"
echo "Windows dependencies: built in $SECONDS s" >&2
echo "$prefix"
