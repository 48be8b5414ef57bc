#!/usr/bin/env bash
# Builds the libraries the browser version links (SDL2, SDL2_image,
# SDL2_mixer, SDL2_ttf, FreeType) from Debian's own source packages with
# Debian's emscripten, as static WebAssembly libraries, and prints the prefix
# they are installed under (the only line on stdout; progress goes to stderr).
#
# The result is cached outside the clone, under
# ~/.cache/orvenhal/web/deps-<key>/, keyed by the emscripten and source
# package versions and the build flags: a second run only checks the key.
# SDL2's configure runs a few hundred compile checks; their results are kept
# beside the cache and preloaded, so building again takes about a minute
# instead of several. Nothing is fetched at build time: emscripten's own SDL
# ports would download, so they are never used.
set -euo pipefail
cd "$(dirname "$0")/.."

log() { echo "web-deps: $*" >&2; }

cache="${XDG_CACHE_HOME:-$HOME/.cache}/orvenhal/web"
sources=(libsdl2 libsdl2-image libsdl2-mixer libsdl2-ttf freetype)
# The build flags, all part of the cache key. The compiler flags are the
# same for every library.
c_flags="-O2 -DNDEBUG"
# SDL2's configure runs a few hundred checks; each one that emcc links costs
# over a second (the link runs node). Compiling alone answers these header
# and symbol checks, and a wrong "yes" would fail the game's link loudly. The
# one library check that a compile cannot answer is given: iconv is in libc.
sdl2_options=(-DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF
  -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY -DHAVE_LIBICONV=OFF)
freetype_options=(-DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON)
# FreeType registers only what a TrueType font needs: its driver, sfnt with
# the glyph names, the auto-hinter and the two renderers SDL_ttf uses. The
# other drivers (CFF, Type 1, CID, PFR, Type 42, Windows FNT, PCF and BDF
# with their gzip and LZW readers) and renderers (SDF, SVG) then stay out of
# the program: about 340 KB of its code.
freetype_modules='FT_USE_MODULE( FT_Module_Class, autofit_module_class )
FT_USE_MODULE( FT_Driver_ClassRec, tt_driver_class )
FT_USE_MODULE( FT_Module_Class, psnames_module_class )
FT_USE_MODULE( FT_Module_Class, sfnt_module_class )
FT_USE_MODULE( FT_Renderer_Class, ft_smooth_renderer_class )
FT_USE_MODULE( FT_Renderer_Class, ft_raster1_renderer_class )'
# PNG through the bundled stb_image: no libpng or libjpeg to link, and the
# installed CMake config then asks for neither.
sdl2_image_options=(-DSDL2IMAGE_VENDORED=ON -DSDL2IMAGE_BACKEND_STB=ON -DSDL2IMAGE_SAMPLES=OFF
  -DSDL2IMAGE_DEPS_SHARED=OFF -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_TIF=OFF
  -DSDL2IMAGE_WEBP=OFF -DSDL2IMAGE_SVG=OFF)
# MP3 through the bundled dr_mp3, WAVE built in; no other decoder.
sdl2_mixer_options=(-DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_DEPS_SHARED=OFF -DSDL2MIXER_CMD=OFF
  -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_OPUS=OFF
  -DSDL2MIXER_VORBIS=OFF -DSDL2MIXER_MP3=ON -DSDL2MIXER_MP3_DRMP3=ON -DSDL2MIXER_MP3_MPG123=OFF
  -DSDL2MIXER_WAVE=ON)
sdl2_ttf_options=(-DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF -DSDL2TTF_SAMPLES=OFF)

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

# apt-get source needs a deb-src entry; add one for Debian's main archive
# unless some source list has it already (another script may have added it).
ensure_deb_src() {
  if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  log "adding a deb-src entry for bookworm"
  $sudo tee /etc/apt/sources.list.d/orvenhal-deb-src.sources >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
}

# Newest version of a source package the archive offers.
source_version() {
  apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -V | tail -n 1
}

scripts/install-deps.sh --web >&2
ensure_deb_src
# Debian's emscripten runs its tools with node; one installed from elsewhere
# finds the JavaScript modules Debian ships (acorn) only through NODE_PATH.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

emscripten_version="$(dpkg-query -W -f='${Version}' emscripten)"
key_text="emscripten=$emscripten_version c_flags=$c_flags sdl2: ${sdl2_options[*]}
  freetype: ${freetype_options[*]} $freetype_modules sdl2_image: ${sdl2_image_options[*]}
  sdl2_mixer: ${sdl2_mixer_options[*]} sdl2_ttf: ${sdl2_ttf_options[*]}"
declare -A version
for package in "${sources[@]}"; do
  version[$package]="$(source_version "$package")"
  if [ -z "${version[$package]}" ]; then
    log "no source package $package in the archive"
    exit 1
  fi
  key_text+=" $package=${version[$package]}"
done
key="$(printf '%s' "$key_text" | sha256sum | cut -c1-16)"
prefix="$cache/deps-$key"
if [ -f "$prefix/done" ]; then
  echo "$prefix"
  exit 0
fi

log "building for: $key_text"
mkdir -p "$cache/src"
# The unpacked tree of a source package at the wanted version.
unpack() {
  local package="$1" upstream
  upstream="${version[$package]#*:}"
  upstream="${upstream%-*}"
  local dir="$cache/src/$package-$upstream"
  if [ ! -d "$dir" ]; then
    (cd "$cache/src" && apt-get source -qq "$package=${version[$package]}" >&2)
  fi
  echo "$dir"
}

build="$cache/build-$key"
rm -rf "$build" "$prefix"
mkdir -p "$build"

# Configures, builds and installs one CMake project into the prefix.
# CMAKE_FIND_ROOT_PATH puts the prefix before emscripten's sysroot, whose
# old SDL 1 headers must not be found in place of SDL2's.
# Every compile check runs in a CMake project of its own, which reads
# emscripten's toolchain file again: told the compiler versions, it skips
# asking emcc for them, and calling llvm-ar instead of emar skips starting
# Python to run it. Both are most of each check's time.
llvm="$(em-config LLVM_ROOT)"
emcc_about="$(emcc -v 2>&1)"
clang_version="$(sed -n 's/.*clang version \([0-9.]*\).*/\1/p' <<<"$emcc_about" | head -n 1)"
emcc_version="$(sed -n 's/^emcc (.*) \([0-9.]*\).*/\1/p' <<<"$emcc_about" | head -n 1)"
known=(-DCMAKE_C_COMPILER_VERSION="$clang_version" -DCMAKE_CXX_COMPILER_VERSION="$clang_version"
  -DEMSCRIPTEN_VERSION="$emcc_version"
  "-DCMAKE_TRY_COMPILE_PLATFORM_VARIABLES=CMAKE_C_COMPILER_VERSION;CMAKE_CXX_COMPILER_VERSION;EMSCRIPTEN_VERSION"
  -DCMAKE_AR="$llvm/llvm-ar" -DCMAKE_RANLIB="$llvm/llvm-ranlib")
cmake_build() {
  local name="$1" source="$2"
  shift 2
  log "$name"
  nice -n 10 emcmake cmake -S "$source" -B "$build/$name" -G "Unix Makefiles" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$c_flags" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF "${known[@]}" "$@" >"$build/$name.log" 2>&1 ||
    { tail -n 30 "$build/$name.log" >&2; exit 1; }
  nice -n 10 cmake --build "$build/$name" -j"$(nproc)" >>"$build/$name.log" 2>&1 ||
    { tail -n 30 "$build/$name.log" >&2; exit 1; }
  cmake --install "$build/$name" >>"$build/$name.log" 2>&1 ||
    { tail -n 30 "$build/$name.log" >&2; exit 1; }
}

# SDL2's compile checks depend only on the compiler, SDL's version and its
# flags, so they are keyed by those alone and survive other libraries' updates.
checks_key="emscripten=$emscripten_version libsdl2=${version[libsdl2]} c_flags=$c_flags ${sdl2_options[*]}"
sdl_checks="$cache/sdl2-checks-$(printf '%s' "$checks_key" | sha256sum | cut -c1-16).cmake"
preload=()
if [ -f "$sdl_checks" ]; then preload=(-C "$sdl_checks"); fi
cmake_build sdl2 "$(unpack libsdl2)" "${preload[@]}" "${sdl2_options[@]}"
if [ ! -f "$sdl_checks" ]; then
  # Every internal cache entry a check_* command set: HAVE_*, *_HAS_*, and so on.
  sed -n 's/^\([A-Za-z0-9_]*\):INTERNAL=\(.*\)$/set(\1 "\2" CACHE INTERNAL "")/p' \
    "$build/sdl2/CMakeCache.txt" | grep -vE '^set\((CMAKE_|_|FIND_PACKAGE_MESSAGE_DETAILS_)' >"$sdl_checks.tmp"
  mv "$sdl_checks.tmp" "$sdl_checks"
fi
# A copy of FreeType's tree with its own module list (the list is a header
# every build of the library reads).
freetype_source="$build/freetype-source"
cp -r "$(unpack freetype)" "$freetype_source"
printf '%s\n' "$freetype_modules" >"$freetype_source/include/freetype/config/ftmodule.h"
cmake_build freetype "$freetype_source" "${freetype_options[@]}"
cmake_build sdl2_image "$(unpack libsdl2-image)" "${sdl2_image_options[@]}"
cmake_build sdl2_mixer "$(unpack libsdl2-mixer)" "${sdl2_mixer_options[@]}"
cmake_build sdl2_ttf "$(unpack libsdl2-ttf)" "${sdl2_ttf_options[@]}"

printf '%s\n' "$key_text" >"$prefix/key.txt"
touch "$prefix/done"
rm -rf "$build"
log "done: $prefix"
echo "$prefix"
