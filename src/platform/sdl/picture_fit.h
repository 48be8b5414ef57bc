// Where the game's 640 x 480 picture sits in a window of any size, and how a
// point of the window maps to the picture's pixels and back. Plain arithmetic
// on sizes, apart from SDL, so that every window size can be checked without
// one.
//
// Two sizes describe a window: its size in window units (what SDL reports
// for the window and for mouse positions) and its drawable size in real
// pixels. They differ on a high-DPI desktop (a window of 640 x 480 units is
// 1280 x 960 pixels at 200%). The picture is placed in drawable pixels.
#pragma once

#include "platform/platform.h"

namespace platform::sdl {

inline constexpr int kPictureWidth = kScreenWidth;
inline constexpr int kPictureHeight = kScreenHeight;

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Point {
    int x = 0;
    int y = 0;
};

// The picture's place in the drawable. With f the largest scale at which
// 640 x 480 fits (the smaller of width / 640 and height / 480) and n its
// whole part: where n >= 1 and n is at least 0.8 f the picture is shown at
// n x, a whole multiple (1920 x 1080: n = 2, f = 2.25). Otherwise it fills
// the drawable at f x, keeping its shape: the side that decides is filled
// and the other is the picture's shape rounded down (1280 x 800 shows
// 1066 x 800); above 1x it is drawn sharp, enlarged to `enlarge` x with
// nearest neighbour and reduced from there to its size with linear
// filtering, and below 1x it is shrunk. Where the drawable has two or more
// pixels to a window unit (a phone, a high-DPI screen at 200%) a picture
// pixel's soft edge cannot be seen, and only a whole multiple that fills the
// deciding side is kept; anything else is fitted. Centred; odd leftovers put
// the extra pixel right and below.
struct PictureFit {
    Size window;    // window units
    Size drawable;  // pixels
    int left = 0;   // picture's top-left corner in drawable pixels
    int top = 0;
    int width = 0;  // picture's size in drawable pixels; 0 x 0 when the window has no area
    int height = 0;
    int scale = 0;  // the whole multiple n; 0 when the picture is fitted or shrunk (or empty)
    int enlarge =
        0;  // fitted above 1x: the whole multiple at or above f it is reduced from; else 0

    bool empty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const PictureFit&, const PictureFit&) = default;
};

// Called at each present with the window's current sizes. A size that is not
// positive (a minimised window) gives an empty fit.
PictureFit FitPicture(Size window, Size drawable);

// The picture pixel under the window point (x, y) (window units, the point's
// top-left corner), rounded toward minus infinity. Points on the black bars
// map past the picture's edges (negative, or beyond 639 / 479). An empty fit
// maps points unchanged.
Point WindowToPicture(const PictureFit& fit, Point window_point);

// The window point under the centre of picture pixel (x, y), rounded toward
// minus infinity, or the next unit where only that one's corner lies in the
// pixel: where to put the mouse to point at that pixel. Where each
// picture pixel covers at least one window unit, WindowToPicture maps the
// result back to (x, y). An empty fit maps points unchanged.
Point PictureToWindow(const PictureFit& fit, Point picture_point);

}  // namespace platform::sdl
