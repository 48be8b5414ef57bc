// The picture's place in the window and the mapping of points, in exact
// integer arithmetic (no rounding drift at any size).
#include "platform/sdl/picture_fit.h"

#include <algorithm>
#include <cstdint>

namespace platform::sdl {
namespace {

// Division rounding toward minus infinity; the denominator is positive.
std::int64_t FloorDivide(std::int64_t numerator, std::int64_t denominator) {
    const std::int64_t quotient = numerator / denominator;
    return (numerator % denominator != 0 && numerator < 0) ? quotient - 1 : quotient;
}

// One axis of WindowToPicture: the window coordinate scaled to drawable
// pixels (times drawable / window), less the picture's offset, scaled to
// picture pixels (times picture / fitted). One division keeps it exact.
int WindowAxisToPicture(int value, int window, int drawable, int offset, int fitted, int picture) {
    const std::int64_t numerator =
        (std::int64_t{value} * drawable - std::int64_t{offset} * window) * picture;
    return static_cast<int>(FloorDivide(numerator, std::int64_t{window} * fitted));
}

// One axis of PictureToWindow: the unit under the pixel's centre (value +
// 1/2, in drawable pixels, then in window units), or the next one where
// that unit's corner lies in the pixel before and the next one's in this
// pixel (at fractional scales the pixel's edges fall anywhere in a unit).
int PictureAxisToWindow(int value, int window, int drawable, int offset, int fitted, int picture) {
    const std::int64_t numerator =
        ((2 * std::int64_t{value} + 1) * fitted + 2 * std::int64_t{offset} * picture) * window;
    const int unit = static_cast<int>(FloorDivide(numerator, 2 * std::int64_t{picture} * drawable));
    if (WindowAxisToPicture(unit, window, drawable, offset, fitted, picture) < value &&
        WindowAxisToPicture(unit + 1, window, drawable, offset, fitted, picture) == value) {
        return unit + 1;
    }
    return unit;
}

}  // namespace

PictureFit FitPicture(Size window, Size drawable) {
    PictureFit fit;
    fit.window = window;
    fit.drawable = drawable;
    if (window.width <= 0 || window.height <= 0 || drawable.width <= 0 || drawable.height <= 0) {
        return fit;
    }
    const int scale = std::min(drawable.width / kPictureWidth, drawable.height / kPictureHeight);
    // Two or more pixels to a window unit: each picture pixel's soft edge is
    // too small to see, so only a whole multiple that fills is kept.
    const bool dense = std::int64_t{drawable.width} >= 2 * std::int64_t{window.width} &&
                       std::int64_t{drawable.height} >= 2 * std::int64_t{window.height};
    // n >= 0.8 f, in integers: 5 n >= 4 f, where f is the smaller of the two
    // sides' scales, so one side with 5 n >= 4 side / picture side suffices.
    const bool close =
        std::int64_t{800} * scale >= drawable.width || std::int64_t{600} * scale >= drawable.height;
    // n = f: n fills the side that decides.
    const std::int64_t wide = std::int64_t{drawable.width} * kPictureHeight;
    const std::int64_t tall = std::int64_t{drawable.height} * kPictureWidth;
    const bool fills = (kPictureWidth * scale == drawable.width && wide <= tall) ||
                       (kPictureHeight * scale == drawable.height && tall <= wide);
    const bool whole = scale >= 1 && (dense ? fills : close);
    if (whole) {
        fit.scale = scale;
        fit.width = kPictureWidth * scale;
        fit.height = kPictureHeight * scale;
    } else if (std::int64_t{drawable.width} * kPictureHeight <=
               std::int64_t{drawable.height} * kPictureWidth) {
        // Narrower than the picture's shape: the width decides.
        fit.width = drawable.width;
        fit.height =
            static_cast<int>(std::int64_t{drawable.width} * kPictureHeight / kPictureWidth);
    } else {
        fit.height = drawable.height;
        fit.width =
            static_cast<int>(std::int64_t{drawable.height} * kPictureWidth / kPictureHeight);
    }
    if (!whole && scale >= 1) {
        // The smallest whole multiple covering the fitted size on both sides.
        fit.enlarge = std::max((fit.width + kPictureWidth - 1) / kPictureWidth,
                               (fit.height + kPictureHeight - 1) / kPictureHeight);
    }
    if (fit.empty()) return PictureFit{window, drawable};  // a sliver of a window shows nothing
    fit.left = (drawable.width - fit.width) / 2;
    fit.top = (drawable.height - fit.height) / 2;
    return fit;
}

Point WindowToPicture(const PictureFit& fit, Point window_point) {
    if (fit.empty()) return window_point;
    return {WindowAxisToPicture(window_point.x, fit.window.width, fit.drawable.width, fit.left,
                                fit.width, kPictureWidth),
            WindowAxisToPicture(window_point.y, fit.window.height, fit.drawable.height, fit.top,
                                fit.height, kPictureHeight)};
}

Point PictureToWindow(const PictureFit& fit, Point picture_point) {
    if (fit.empty()) return picture_point;
    return {PictureAxisToWindow(picture_point.x, fit.window.width, fit.drawable.width, fit.left,
                                fit.width, kPictureWidth),
            PictureAxisToWindow(picture_point.y, fit.window.height, fit.drawable.height, fit.top,
                                fit.height, kPictureHeight)};
}

}  // namespace platform::sdl
