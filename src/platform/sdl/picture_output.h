// Shows the game's 640 x 480 picture in a window of any size. The game draws
// into a 640 x 480 texture set as the renderer's target; each present scales
// that texture once into the window (placed by FitPicture) and paints the
// rest black. Scaling once per frame costs the same whatever the game drew;
// scaling every draw (a logical size on the renderer) costs tens of times
// more on the software renderer at 1920 x 1080 and above.
//
// A whole multiple is scaled with nearest neighbour. A fitted picture above
// 1x is drawn sharp: enlarged with nearest neighbour into a second texture
// at the next whole multiple, kept from frame to frame and made again only
// when that multiple changes, then reduced into the window with linear
// filtering, so each pixel's edge is at most one screen pixel soft and
// nothing shimmers as it moves. The software renderer does both steps in
// a pass of its own from the frame it reads back anyway (sharp_reduction.h).
//
// Where the system pointer cannot follow a pad, the present draws the pad's
// cursor over the picture; the pads say where through SetDrawnCursor.
//
// On the software renderer the window keeps its pixels from one present to
// the next, so the bars are painted only when the picture moves, and a frame
// identical to the one on screen (a still title or result screen) is not
// scaled and sent to the display again.
#pragma once

#include <SDL_events.h>
#include <SDL_render.h>
#include <SDL_video.h>

#include <optional>
#include <vector>

#include "platform/sdl/picture_fit.h"
#include "platform/sdl/sharp_reduction.h"

namespace platform::sdl {

// A point of the picture in picture pixels, fractions kept.
struct PicturePoint {
    double x = 0;
    double y = 0;
};

struct PictureOutput {
    SDL_Texture* frame = nullptr;     // nullptr: drawing goes straight to the window, unscaled
    SDL_Texture* enlarged = nullptr;  // the frame at enlarged_scale x, for a fitted picture
    int enlarged_scale = 0;
    SharpReduction reduction;   // software renderer: the fitted picture
    PictureFit fit;             // where the last present put the picture
    bool keeps_pixels = false;  // software renderer: the window holds what was shown
    bool stale = true;          // the window must be drawn whole at the next present
    std::vector<Uint32> shown;  // with keeps_pixels: the frame on screen
    std::vector<Uint32> drawn;  // with keeps_pixels: the frame just drawn
    Uint32 compare_format = SDL_PIXELFORMAT_ARGB8888;  // of shown and drawn
    std::optional<PicturePoint> cursor;                // the drawn cursor's place; none: not drawn
    bool cursor_drawn = false;                         // the last present drew it
};

// Called once by InitPlatform with its new renderer: makes the frame texture
// and directs drawing to it. Where the renderer cannot draw to a texture the
// game draws straight to the window, unscaled (output.frame stays nullptr).
void OpenPictureOutput(PictureOutput& output, SDL_Window* window, SDL_Renderer* renderer);

// Frees the textures; harmless when there are none.
void ClosePictureOutput(PictureOutput& output);

// Called by PresentScreen: scales the frame into the window as it is now
// (bars black), shows it, and directs drawing back to the frame, whose
// pixels are kept for the next frame.
void PresentPicture(PictureOutput& output, SDL_Window* window, SDL_Renderer* renderer);

// Called by the pads once a frame: the cursor to draw over the picture from
// the next present on, at `place`, or none. A cursor drawn now or then makes
// the next present draw the window whole.
void SetDrawnCursor(PictureOutput& output, std::optional<PicturePoint> place);

// Called with every event PumpMessages takes: a window uncovered or
// restored is drawn whole again at the next present.
void NotePictureEvent(PictureOutput& output, const SDL_Event& event);

}  // namespace platform::sdl
