// The SDL backend's images: PNG files decoded by stb_image (the same decoder on
// every build), BMP and JPEG by SDL2_image, into textures (files whose header
// claims an absurd size are refused before decoding), graphic handles for whole images and for the
// cells of a strip, and drawing them, plain or scaled, rotated and mirrored about their centre.
// Relative paths are read from the folder InitPlatform chose (data_root.h).
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/data_root.h"
#include "platform/sdl/image_probe.h"
#include "platform/sdl/png_decode.h"
#include "platform/sdl/sdl_state.h"
#include "platform/whole_file.h"

namespace platform {
namespace {

using sdl::g_state;

// Decodes a whole file of the format its header showed. nullptr when it does not decode.
SDL_Surface* Decode(const std::vector<std::uint8_t>& bytes, sdl::ImageFormat format) {
    const char* type = nullptr;
    switch (format) {
        case sdl::ImageFormat::kPng:
            return sdl::DecodePng(bytes.data(), bytes.size());
        case sdl::ImageFormat::kBmp:
            type = "BMP";
            break;
        case sdl::ImageFormat::kJpeg:
            type = "JPG";
            break;
        case sdl::ImageFormat::kUnknown:
            return nullptr;
    }
    SDL_RWops* stream = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    return stream != nullptr ? IMG_LoadTyped_RW(stream, 1, type) : nullptr;
}

// Decodes an image file into a new texture with alpha blending on. Returns the
// texture's index, or -1.
int LoadTexture(const char* path, int* width, int* height) {
    if (g_state.renderer == nullptr || path == nullptr) return -1;
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(sdl::ResolveDataPath(g_state.data_root, path), bytes, error) ||
        bytes.empty())
        return -1;
    const sdl::ImageHeader header = sdl::ProbeImageHeader(bytes.data(), bytes.size());
    if (!sdl::IsSaneImageSize(header.width, header.height)) return -1;
    SDL_Surface* decoded = Decode(bytes, header.format);
    if (decoded == nullptr) return -1;
    SDL_Surface* surface = nullptr;
    if (sdl::IsSaneImageSize(decoded->w, decoded->h)) {
        surface = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0);
    }
    SDL_FreeSurface(decoded);
    if (surface == nullptr) return -1;
    SDL_Texture* texture = SDL_CreateTextureFromSurface(g_state.renderer, surface);
    *width = surface->w;
    *height = surface->h;
    SDL_FreeSurface(surface);
    if (texture == nullptr) return -1;
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    g_state.textures.push_back({texture, SDL_BLENDMODE_BLEND});
    return static_cast<int>(g_state.textures.size()) - 1;
}

// Frees the most recently loaded texture (a strip that failed after loading).
void DropLastTexture() {
    SDL_DestroyTexture(g_state.textures.back().texture);
    g_state.textures.pop_back();
}

const sdl::Graphic* FindGraphic(int handle) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= g_state.graphics.size()) return nullptr;
    return &g_state.graphics[static_cast<std::size_t>(handle)];
}

// Binds the graphic's texture with alpha blending on or off; returns it.
SDL_Texture* PrepareTexture(const sdl::Graphic& graphic, int transparent) {
    sdl::Texture& texture = g_state.textures[static_cast<std::size_t>(graphic.texture)];
    const SDL_BlendMode wanted = transparent != 0 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE;
    if (texture.blend != wanted) {
        SDL_SetTextureBlendMode(texture.texture, wanted);
        texture.blend = wanted;
    }
    return texture.texture;
}

}  // namespace

int LoadImageFile(const char* path, int /*flags*/) {
    int width = 0;
    int height = 0;
    const int texture = LoadTexture(path, &width, &height);
    if (texture < 0) return -1;
    g_state.graphics.push_back({texture, SDL_Rect{0, 0, width, height}});
    return static_cast<int>(g_state.graphics.size()) - 1;
}

int LoadImageStrip(const char* path, int total, int across, int /*down*/, int cell_width,
                   int cell_height, int* handles, int /*flags*/) {
    // `down` follows from total and across: cells run row by row.
    if (handles != nullptr) std::fill_n(handles, std::max(total, 0), -1);
    if (handles == nullptr || total <= 0 || across <= 0 || cell_width <= 0 || cell_height <= 0) {
        return -1;
    }
    int width = 0;
    int height = 0;
    const int texture = LoadTexture(path, &width, &height);
    if (texture < 0) return -1;

    // Every corner must lie inside the image before any handle is made.
    const long long last = total - 1;
    const long long last_row_top = (last / across) * static_cast<long long>(cell_height);
    const long long widest_left = std::min<long long>(last, across - 1) * cell_width;
    if (last_row_top >= height || widest_left >= width) {
        DropLastTexture();
        return -1;
    }
    g_state.graphics.reserve(g_state.graphics.size() + static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i) {
        const int left = (i % across) * cell_width;
        const int top = (i / across) * cell_height;
        const SDL_Rect source{left, top, std::min(cell_width, width - left),
                              std::min(cell_height, height - top)};
        g_state.graphics.push_back({texture, source});
        handles[i] = static_cast<int>(g_state.graphics.size()) - 1;
    }
    return 0;
}

int GetImageSize(int handle, int* width, int* height) {
    const sdl::Graphic* graphic = FindGraphic(handle);
    if (graphic == nullptr) return -1;
    if (width != nullptr) *width = graphic->source.w;
    if (height != nullptr) *height = graphic->source.h;
    return 0;
}

int DrawImage(int x, int y, int handle, int transparent) {
    const sdl::Graphic* graphic = FindGraphic(handle);
    if (graphic == nullptr) return -1;
    if (sdl::Skipping()) return 0;
    SDL_Texture* texture = PrepareTexture(*graphic, transparent);
    const SDL_Rect target{x, y, graphic->source.w, graphic->source.h};
    return SDL_RenderCopy(g_state.renderer, texture, &graphic->source, &target) == 0 ? 0 : -1;
}

int DrawImageCentered(int x, int y, double scale, double angle, int handle, int transparent,
                      int mirrored) {
    const sdl::Graphic* graphic = FindGraphic(handle);
    if (graphic == nullptr || !(scale > 0.0) || !std::isfinite(scale) || !std::isfinite(angle)) {
        return -1;
    }
    if (sdl::Skipping()) return 0;
    SDL_Texture* texture = PrepareTexture(*graphic, transparent);
    const int width = graphic->source.w;
    const int height = graphic->source.h;
    const int left = x - width / 2;
    const int top = y - height / 2;
    if (scale == 1.0 && angle == 0.0 && mirrored == 0) {
        // The common case, thousands of times a frame: a plain copy.
        const SDL_Rect target{left, top, width, height};
        return SDL_RenderCopy(g_state.renderer, texture, &graphic->source, &target) == 0 ? 0 : -1;
    }
    // Same centre as the plain copy, scaled about it, rotated clockwise.
    const double scaled_width = width * scale;
    const double scaled_height = height * scale;
    const SDL_FRect target{static_cast<float>(left + (width - scaled_width) / 2),
                           static_cast<float>(top + (height - scaled_height) / 2),
                           static_cast<float>(scaled_width), static_cast<float>(scaled_height)};
    const double degrees = angle * (180.0 / std::numbers::pi);
    const SDL_RendererFlip flip = mirrored != 0 ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE;
    return SDL_RenderCopyExF(g_state.renderer, texture, &graphic->source, &target, degrees, nullptr,
                             flip) == 0
               ? 0
               : -1;
}

}  // namespace platform
