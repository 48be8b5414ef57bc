// The software renderer's sharp reduction: the 640 x 480 frame, enlarged
// to a whole multiple with nearest neighbour and reduced linearly to the
// fitted size, done in one pass from the frame read back. Each screen pixel
// mixes at most two picture pixels, and only across a picture pixel's edge;
// mixing whole rows byte by byte, which the compiler turns into vector
// instructions, costs a third of SDL's two steps.
#pragma once

#include <SDL_render.h>

#include <vector>

#include "platform/sdl/picture_fit.h"

namespace platform::sdl {

// One screen pixel of a sharp reduction on one axis: picture pixel `source`,
// mixed with `weight` 256ths of pixel source + 1.
struct SharpTap {
    int source = 0;
    unsigned weight = 0;
    friend bool operator==(const SharpTap&, const SharpTap&) = default;
};

// The taps of `size` screen pixels showing `picture` pixels enlarged
// `enlarge` times with nearest neighbour and reduced linearly to `size`
// (size at most picture * enlarge).
std::vector<SharpTap> SharpTaps(int size, int picture, int enlarge);

// The software renderer's sharp reduction of the frame to a fitted size.
struct SharpReduction {
    SDL_Texture* texture = nullptr;  // streaming, of `size`; kept until the size changes
    Size size;
    std::vector<SharpTap> columns;
    std::vector<SharpTap> rows;
    std::vector<Uint8> column_weights;  // each column's weight, once for each byte of a pixel
    std::vector<Uint32> firsts;         // a picture row's pixels that each column mixes
    std::vector<Uint32> seconds;
    std::vector<Uint32> scaled_rows;  // two picture rows scaled across, by the rows' parity
};

// The frame's pixels (640 x 480 of `format`, 4 bytes each) reduced sharp to
// the fit's size into the reduction's texture, made or remade when the size
// changes; nullptr when that texture cannot be made.
SDL_Texture* ReduceSharp(SharpReduction& reduction, SDL_Renderer* renderer, Uint32 format,
                         const PictureFit& fit, const std::vector<Uint32>& frame);

// Frees the texture; harmless when there is none.
void CloseSharpReduction(SharpReduction& reduction);

}  // namespace platform::sdl
