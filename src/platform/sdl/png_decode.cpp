// PNG decoding through stb_image (Debian's libstb-dev; header-only, so the
// Windows and web builds compile the same decoder from the same header).
#include "platform/sdl/png_decode.h"

#include <climits>
#include <cstring>

#include "platform/sdl/image_probe.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 16384
// Static: every function of the header is compiled here, most never called.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace platform::sdl {

static_assert(STBI_MAX_DIMENSIONS == kMaxImageSide);

SDL_Surface* DecodePng(const unsigned char* data, std::size_t size) {
    if (data == nullptr || size == 0 || size > INT_MAX) return nullptr;
    int width = 0;
    int height = 0;
    int channels = 0;
    // Four channels asked for: grey, palette and colour keys all come out as RGBA,
    // 16-bit samples as their high byte.
    stbi_uc* pixels =
        stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, 4);
    if (pixels == nullptr) return nullptr;
    SDL_Surface* surface = nullptr;
    if (IsSaneImageSize(width, height)) {
        surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    }
    if (surface != nullptr) {
        const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
        for (int y = 0; y < height; ++y) {
            std::memcpy(static_cast<unsigned char*>(surface->pixels) +
                            static_cast<std::size_t>(y) * surface->pitch,
                        pixels + static_cast<std::size_t>(y) * row_bytes, row_bytes);
        }
    }
    stbi_image_free(pixels);
    return surface;
}

}  // namespace platform::sdl
