// SDL's software renderer, which every system's renderer choice falls back
// to (linux/, windows/ and web/ renderer.cpp).
#pragma once

#include <SDL_render.h>
#include <SDL_video.h>

namespace platform::sdl {

// SDL's software renderer, writing straight to the window; nullptr when it
// cannot be made.
SDL_Renderer* CreateSoftwareRenderer(SDL_Window* window);

}  // namespace platform::sdl
