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

namespace platform::sdl {

inline constexpr int kPictureWidth = 640;
inline constexpr int kPictureHeight = 480;

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Point {
  int x = 0;
  int y = 0;
};

// The picture's place in the drawable: the largest whole multiple of
// 640 x 480 that fits, centred (odd leftovers put the extra pixel right and
// below). Where the drawable is smaller than the picture it is shrunk to fit
// instead, keeping its aspect ratio.
struct PictureFit {
  Size window;    // window units
  Size drawable;  // pixels
  int left = 0;   // picture's top-left corner in drawable pixels
  int top = 0;
  int width = 0;  // picture's size in drawable pixels; 0 x 0 when the window has no area
  int height = 0;
  int scale = 0;  // the whole multiple; 0 when the picture is shrunk (or empty)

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
// minus infinity: where to put the mouse to point at that pixel. Where each
// picture pixel covers at least one window unit, WindowToPicture maps the
// result back to (x, y). An empty fit maps points unchanged.
Point PictureToWindow(const PictureFit& fit, Point picture_point);

}  // namespace platform::sdl
