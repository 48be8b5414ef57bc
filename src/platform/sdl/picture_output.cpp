// The frame texture and the scaled present.
#include "platform/sdl/picture_output.h"

#include <algorithm>
#include <cstdint>

#include "platform/sdl/os_parts.h"

#include "platform/sdl/gamepad.h"

namespace platform::sdl {
namespace {

// Reads the frame just drawn into output.drawn; true when it equals the one
// on screen. Reading back costs a copy of the frame, far less than scaling it.
bool SameAsShown(PictureOutput& output, SDL_Renderer* renderer) {
    output.drawn.resize(std::size_t{kPictureWidth} * kPictureHeight);
    if (SDL_RenderReadPixels(renderer, nullptr, output.compare_format, output.drawn.data(),
                             kPictureWidth * static_cast<int>(sizeof(Uint32))) != 0) {
        output.drawn.clear();
        return false;
    }
    return output.drawn == output.shown;
}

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

// The frame just read back (output.drawn) reduced sharp into the reduction's
// texture; nullptr when that cannot be made, and SDL's two steps are used.
SDL_Texture* ReducedFrame(PictureOutput& output, SDL_Renderer* renderer, const PictureFit& fit) {
    SharpReduction& reduction = output.reduction;
    void* pixels = nullptr;
    int pitch = 0;
    if (!PrepareReduction(reduction, renderer, output.compare_format, fit) ||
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
            ScaleRow(reduction,
                     output.drawn.data() + static_cast<std::size_t>(source) * kPictureWidth, slot);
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

// The frame enlarged to `scale` x with nearest neighbour, in the texture kept
// for it (made when the scale differs from the last one's); nullptr when it
// cannot be made, and the frame is then scaled straight into the window.
// Leaves the window as the renderer's target.
SDL_Texture* EnlargedFrame(PictureOutput& output, SDL_Renderer* renderer, int scale) {
    if (output.enlarged_scale != scale) {
        if (output.enlarged != nullptr) SDL_DestroyTexture(output.enlarged);
        output.enlarged = nullptr;
        output.enlarged_scale = scale;
        Uint32 format = SDL_PIXELFORMAT_ARGB8888;
        SDL_QueryTexture(output.frame, &format, nullptr, nullptr, nullptr);
        output.enlarged = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_TARGET,
                                            kPictureWidth * scale, kPictureHeight * scale);
        if (output.enlarged == nullptr) return nullptr;
        SDL_SetTextureScaleMode(output.enlarged, SDL_ScaleModeLinear);
        SDL_SetTextureBlendMode(output.enlarged, SDL_BLENDMODE_NONE);
    }
    if (output.enlarged == nullptr || SDL_SetRenderTarget(renderer, output.enlarged) != 0) {
        return nullptr;
    }
    const bool copied = SDL_RenderCopy(renderer, output.frame, nullptr, nullptr) == 0;
    SDL_SetRenderTarget(renderer, nullptr);
    return copied ? output.enlarged : nullptr;
}

}  // namespace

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

void OpenPictureOutput(PictureOutput& output, SDL_Window* window, SDL_Renderer* renderer) {
    output = {};
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 ||
        (info.flags & SDL_RENDERER_TARGETTEXTURE) == 0) {
        return;
    }
    // The window's own pixel format lets the software renderer scale with its
    // plain nearest-neighbour stretch, without converting each pixel.
    Uint32 format = SDL_GetWindowPixelFormat(window);
    if (format == SDL_PIXELFORMAT_UNKNOWN) format = SDL_PIXELFORMAT_ARGB8888;
    SDL_Texture* frame = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_TARGET,
                                           kPictureWidth, kPictureHeight);
    if (frame == nullptr) {
        frame = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                  kPictureWidth, kPictureHeight);
    }
    if (frame == nullptr) return;
    SDL_SetTextureScaleMode(frame, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(frame, SDL_BLENDMODE_NONE);
    if (SDL_SetRenderTarget(renderer, frame) != 0) {
        SDL_DestroyTexture(frame);
        return;
    }
    output.frame = frame;
    // Read back in the frame's own format the copy is a plain one, with no
    // conversion of each pixel (about half the cost of reading it back).
    Uint32 frame_format = SDL_PIXELFORMAT_UNKNOWN;
    if (SDL_QueryTexture(frame, &frame_format, nullptr, nullptr, nullptr) == 0 &&
        SDL_BYTESPERPIXEL(frame_format) == sizeof(Uint32)) {
        output.compare_format = frame_format;
    }
    output.keeps_pixels = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
}

void ClosePictureOutput(PictureOutput& output) {
    if (output.reduction.texture != nullptr) SDL_DestroyTexture(output.reduction.texture);
    if (output.enlarged != nullptr) SDL_DestroyTexture(output.enlarged);
    if (output.frame != nullptr) SDL_DestroyTexture(output.frame);
    output = {};
}

void NotePictureEvent(PictureOutput& output, const SDL_Event& event) {
    if (event.type != SDL_WINDOWEVENT) return;
    switch (event.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            output.stale = true;
            break;
        default:
            break;
    }
}

void PresentPicture(PictureOutput& output, SDL_Window* window, SDL_Renderer* renderer) {
    if (output.frame == nullptr) {
        PresentWindowRenderer(window, renderer);
        return;
    }
    const bool same_frame = output.keeps_pixels && SameAsShown(output, renderer);
    SDL_SetRenderTarget(renderer, nullptr);
    Size window_size;
    Size drawable;
    SDL_GetWindowSize(window, &window_size.width, &window_size.height);
    GetDrawableSize(window, renderer, &drawable.width, &drawable.height);
    const PictureFit fit = FitPicture(window_size, drawable);
    const bool moved = !(fit == output.fit);
    output.fit = fit;
    // Only the software renderer's window keeps what the last present showed.
    const bool whole = !output.keeps_pixels || output.stale || moved;
    if (!whole && same_frame) {
        SDL_SetRenderTarget(renderer, output.frame);
        return;
    }

    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    if (fit.empty()) {
        SDL_RenderClear(renderer);
    } else {
        if (whole) {
            // Black only around the picture: clearing a 4K window first would
            // cost more than the scaling.
            const int right = fit.left + fit.width;
            const int bottom = fit.top + fit.height;
            const SDL_Rect bars[] = {
                {0, 0, drawable.width, fit.top},
                {0, bottom, drawable.width, drawable.height - bottom},
                {0, fit.top, fit.left, fit.height},
                {right, fit.top, drawable.width - right, fit.height},
            };
            for (const SDL_Rect& bar : bars) {
                if (bar.w > 0 && bar.h > 0) SDL_RenderFillRect(renderer, &bar);
            }
        }
        SDL_Texture* source = output.frame;
        if (fit.enlarge > 0 && output.keeps_pixels && !output.drawn.empty()) {
            source = ReducedFrame(output, renderer, fit);
        }
        if (fit.enlarge > 0 && (source == nullptr || source == output.frame)) {
            SDL_Texture* enlarged = EnlargedFrame(output, renderer, fit.enlarge);
            source = enlarged != nullptr ? enlarged : output.frame;
        }
        const SDL_Rect target{fit.left, fit.top, fit.width, fit.height};
        SDL_RenderCopy(renderer, source, nullptr, &target);
    }
    DrawGamepadCursor(renderer, fit);  // where the system pointer cannot follow a pad
    PresentWindowRenderer(window, renderer);
    SDL_SetRenderTarget(renderer, output.frame);
    output.stale = false;
    if (output.keeps_pixels) output.shown.swap(output.drawn);
}

}  // namespace platform::sdl
