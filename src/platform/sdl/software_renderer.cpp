#include "platform/sdl/software_renderer.h"

#include <SDL_hints.h>

namespace platform::sdl {

SDL_Renderer* CreateSoftwareRenderer(SDL_Window* window) {
    // Without this SDL would present the software renderer's frames through an
    // OpenGL driver again.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

}  // namespace platform::sdl
