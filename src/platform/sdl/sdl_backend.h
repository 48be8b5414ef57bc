// The SDL objects behind the platform layer, for code that works next to the
// backend (its tests read pixels back from the renderer). The game never
// includes this.
#pragma once

#include <SDL_render.h>
#include <SDL_video.h>

namespace platform::sdl {

// The window and renderer made by InitPlatform; nullptr before it and after
// ShutdownPlatform.
SDL_Window* CurrentWindow();
SDL_Renderer* CurrentRenderer();

}  // namespace platform::sdl
