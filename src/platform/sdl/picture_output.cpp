// The frame texture and the scaled present.
#include "platform/sdl/picture_output.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/sdl/os_parts.h"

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

// The drawn cursor: a white cross with a black outline, so that it shows on
// any background, sized with the picture (arms of 6 picture pixels, one
// picture pixel thick, never smaller than at 1x), at the centre of the
// picture pixel it points at.
void DrawCursor(SDL_Renderer* renderer, const PictureFit& fit, PicturePoint place) {
    const double scale = static_cast<double>(fit.width) / kPictureWidth;
    const int unit = std::max(1, static_cast<int>(std::lround(scale)));
    const int arm = std::max(6, static_cast<int>(std::lround(6 * scale)));
    const int x = fit.left + static_cast<int>((place.x + 0.5) * fit.width / kPictureWidth);
    const int y = fit.top + static_cast<int>((place.y + 0.5) * fit.height / kPictureHeight);
    const SDL_Rect outline[] = {{x - arm - unit, y - unit, 2 * arm + 3 * unit, 3 * unit},
                                {x - unit, y - arm - unit, 3 * unit, 2 * arm + 3 * unit}};
    const SDL_Rect cross[] = {{x - arm, y, 2 * arm + unit, unit},
                              {x, y - arm, unit, 2 * arm + unit}};
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderFillRects(renderer, outline, 2);
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    SDL_RenderFillRects(renderer, cross, 2);
}

}  // namespace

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
    CloseSharpReduction(output.reduction);
    if (output.enlarged != nullptr) SDL_DestroyTexture(output.enlarged);
    if (output.frame != nullptr) SDL_DestroyTexture(output.frame);
    output = {};
}

void SetDrawnCursor(PictureOutput& output, std::optional<PicturePoint> place) {
    // A drawn cursor changes the window's pixels beyond the game's frame.
    if (place.has_value() || output.cursor_drawn) output.stale = true;
    output.cursor = place;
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
            source =
                ReduceSharp(output.reduction, renderer, output.compare_format, fit, output.drawn);
        }
        if (fit.enlarge > 0 && (source == nullptr || source == output.frame)) {
            SDL_Texture* enlarged = EnlargedFrame(output, renderer, fit.enlarge);
            source = enlarged != nullptr ? enlarged : output.frame;
        }
        const SDL_Rect target{fit.left, fit.top, fit.width, fit.height};
        SDL_RenderCopy(renderer, source, nullptr, &target);
    }
    output.cursor_drawn = output.cursor.has_value() && !fit.empty();
    if (output.cursor_drawn) DrawCursor(renderer, fit, *output.cursor);
    PresentWindowRenderer(window, renderer);
    SDL_SetRenderTarget(renderer, output.frame);
    output.stale = false;
    if (output.keeps_pixels) output.shown.swap(output.drawn);
}

}  // namespace platform::sdl
