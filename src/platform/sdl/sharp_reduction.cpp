// The software renderer's sharp reduction of the frame.
#include "platform/sdl/sharp_reduction.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace platform::sdl {
namespace {

// out = first * (256 - weight) + second * weight, in 256ths, byte by byte
// (each colour channel on its own), with a weight for each byte.
void MixBytes(const Uint8* __restrict first, const Uint8* __restrict second,
              const Uint8* __restrict weights, Uint8* __restrict out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<Uint8>((first[i] * (256u - weights[i]) + second[i] * weights[i]) >> 8);
    }
}

// The same with one weight for all.
void MixBytes(const Uint8* __restrict first, const Uint8* __restrict second, unsigned weight,
              Uint8* __restrict out, std::size_t count) {
    const unsigned keep = 256 - weight;
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<Uint8>((first[i] * keep + second[i] * weight) >> 8);
    }
}

const Uint8* Bytes(const Uint32* pixels) {
    return reinterpret_cast<const Uint8*>(pixels);
}
Uint8* Bytes(Uint32* pixels) {
    return reinterpret_cast<Uint8*>(pixels);
}

// Makes the reduction's texture and tables for the fit's size.
bool PrepareReduction(SharpReduction& reduction, SDL_Renderer* renderer, Uint32 format,
                      const PictureFit& fit) {
    const Size size{fit.width, fit.height};
    if (reduction.size == size) return reduction.texture != nullptr;
    if (reduction.texture != nullptr) SDL_DestroyTexture(reduction.texture);
    reduction.size = size;
    reduction.texture =
        SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, size.width, size.height);
    if (reduction.texture == nullptr) return false;
    SDL_SetTextureBlendMode(reduction.texture, SDL_BLENDMODE_NONE);
    reduction.columns = SharpTaps(size.width, kPictureWidth, fit.enlarge);
    reduction.rows = SharpTaps(size.height, kPictureHeight, fit.enlarge);
    const std::size_t width = static_cast<std::size_t>(size.width);
    reduction.column_weights.resize(width * sizeof(Uint32));
    for (std::size_t x = 0; x < width; ++x) {
        std::fill_n(
            reduction.column_weights.begin() + static_cast<std::ptrdiff_t>(x * sizeof(Uint32)),
            sizeof(Uint32), static_cast<Uint8>(reduction.columns[x].weight));
    }
    reduction.firsts.resize(width);
    reduction.seconds.resize(width);
    reduction.scaled_rows.resize(2 * width);
    return true;
}

// Picture row `source` scaled across into `out`: each column's two pixels
// gathered, then mixed as whole rows.
void ScaleRow(SharpReduction& reduction, const Uint32* picture_row, Uint32* out) {
    const std::size_t width = reduction.columns.size();
    for (std::size_t x = 0; x < width; ++x) {
        const SharpTap tap = reduction.columns[x];
        reduction.firsts[x] = picture_row[tap.source];
        reduction.seconds[x] =
            picture_row[tap.source + (tap.weight != 0 ? 1 : 0)];  // the last has no next
    }
    MixBytes(Bytes(reduction.firsts.data()), Bytes(reduction.seconds.data()),
             reduction.column_weights.data(), Bytes(out), width * sizeof(Uint32));
}

}  // namespace

SDL_Texture* ReduceSharp(SharpReduction& reduction, SDL_Renderer* renderer, Uint32 format,
                         const PictureFit& fit, const std::vector<Uint32>& frame) {
    void* pixels = nullptr;
    int pitch = 0;
    if (!PrepareReduction(reduction, renderer, format, fit) ||
        SDL_LockTexture(reduction.texture, nullptr, &pixels, &pitch) != 0) {
        return nullptr;
    }
    // Each picture row is scaled across once, into the slot of its parity:
    // a screen row mixes two neighbours, which never share a slot.
    const std::size_t width = reduction.columns.size();
    int in_slot[2] = {-1, -1};
    const auto scaled = [&](int source) {
        Uint32* slot = reduction.scaled_rows.data() + static_cast<std::size_t>(source & 1) * width;
        if (in_slot[source & 1] != source) {
            ScaleRow(reduction, frame.data() + static_cast<std::size_t>(source) * kPictureWidth,
                     slot);
            in_slot[source & 1] = source;
        }
        return slot;
    };
    auto* row = static_cast<Uint8*>(pixels);
    for (const SharpTap& tap : reduction.rows) {
        const Uint32* upper = scaled(tap.source);
        if (tap.weight == 0) {
            std::copy_n(Bytes(upper), width * sizeof(Uint32), row);
        } else {
            MixBytes(Bytes(upper), Bytes(scaled(tap.source + 1)), tap.weight, row,
                     width * sizeof(Uint32));
        }
        row += pitch;
    }
    SDL_UnlockTexture(reduction.texture);
    return reduction.texture;
}

void CloseSharpReduction(SharpReduction& reduction) {
    if (reduction.texture != nullptr) SDL_DestroyTexture(reduction.texture);
    reduction = {};
}

std::vector<SharpTap> SharpTaps(int size, int picture, int enlarge) {
    std::vector<SharpTap> taps(static_cast<std::size_t>(std::max(size, 0)));
    // The centre of screen pixel i in enlarged pixels is
    // u = (2 i + 1) * enlarged / (2 size) - 1/2; linear filtering mixes
    // enlarged pixels floor(u) and floor(u) + 1 (clamped at the edges), which
    // show two picture pixels only where floor(u) + 1 starts a new one.
    const std::int64_t enlarged = std::int64_t{picture} * enlarge;
    const std::int64_t denominator = 2 * std::int64_t{size};
    for (int i = 0; i < size; ++i) {
        const std::int64_t numerator = (2 * std::int64_t{i} + 1) * enlarged - size;
        SharpTap& tap = taps[static_cast<std::size_t>(i)];
        if (numerator < 0) continue;  // before the first pixel's centre: that pixel
        const std::int64_t whole = numerator / denominator;
        if (whole >= enlarged - 1) {
            tap.source = picture - 1;
            continue;
        }
        tap.source = static_cast<int>(whole / enlarge);
        if ((whole + 1) % enlarge == 0) {
            tap.weight = static_cast<unsigned>((numerator % denominator) * 256 / denominator);
        }
    }
    return taps;
}

}  // namespace platform::sdl
