// Shows the game's 640 x 480 picture in a window of any size. The game draws
// into a 640 x 480 texture set as the renderer's target; each present scales
// that texture once into the window (nearest neighbour, placed by FitPicture)
// and paints the rest black. Scaling once per frame costs the same whatever
// the game drew; scaling every draw (a logical size on the renderer) costs
// tens of times more on the software renderer at 1920 x 1080 and above.
#pragma once

#include <SDL_render.h>
#include <SDL_video.h>

#include "platform/sdl/picture_fit.h"

namespace platform::sdl {

struct PictureOutput {
  SDL_Texture* frame = nullptr;  // nullptr: drawing goes straight to the window, unscaled
  PictureFit fit;                // where the last present put the picture
};

// Called once by InitPlatform with its new renderer: makes the frame texture
// and directs drawing to it. Where the renderer cannot draw to a texture the
// game draws straight to the window, unscaled (output.frame stays nullptr).
void OpenPictureOutput(PictureOutput& output, SDL_Window* window, SDL_Renderer* renderer);

// Frees the frame texture; harmless when there is none.
void ClosePictureOutput(PictureOutput& output);

// Called by PresentScreen: scales the frame into the window as it is now
// (bars black), shows it, and directs drawing back to the frame, whose
// pixels are kept for the next frame.
void PresentPicture(PictureOutput& output, SDL_Window* window, SDL_Renderer* renderer);

}  // namespace platform::sdl
