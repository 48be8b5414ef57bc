// Decodes PNG files to 8-bit RGBA with stb_image, on every build alike, so
// that each kind of PNG (grey, grey with alpha, RGB, RGBA and palette, at any
// bit depth, with or without a tRNS colour key, interlaced or not) draws with
// the same colours and transparency everywhere.
#pragma once

#include <SDL_surface.h>

#include <cstddef>

namespace platform::sdl {

// Called by image loading with a whole PNG file in memory, whose header and
// chunks ProbeImageHeader has accepted. Returns a new surface in
// SDL_PIXELFORMAT_RGBA32 (the caller frees it), or nullptr when the file does
// not decode.
SDL_Surface* DecodePng(const unsigned char* data, std::size_t size);

}  // namespace platform::sdl
