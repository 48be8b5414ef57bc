// The renderer in the browser: WebGL through SDL's OpenGL ES 2 renderer, else
// SDL's software renderer (a page without WebGL). No vsync flag: frames are
// paced by PresentScreen's wait, which hands control back to the browser.
#include <SDL.h>

#include "platform/sdl/os_parts.h"
#include "platform/sdl/software_renderer.h"

namespace platform::sdl {

SDL_Renderer* CreateWindowRenderer(SDL_Window* window) {
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (renderer == nullptr) renderer = CreateSoftwareRenderer(window);
    return renderer;
}

}  // namespace platform::sdl
