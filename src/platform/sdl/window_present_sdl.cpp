// Presenting, sizing and destroying a window's renderer with SDL's own calls:
// right wherever SDL's renderer already draws in the window's real pixels
// (Linux, the browser). Windows replaces them for its software renderer.
#include <SDL.h>

#include "platform/sdl/os_parts.h"

namespace platform::sdl {

void PresentWindowRenderer(SDL_Window*, SDL_Renderer* renderer) {
    SDL_RenderPresent(renderer);
}

void GetDrawableSize(SDL_Window*, SDL_Renderer* renderer, int* width, int* height) {
    SDL_GetRendererOutputSize(renderer, width, height);
}

void DestroyWindowRenderer(SDL_Renderer* renderer) {
    SDL_DestroyRenderer(renderer);
}

}  // namespace platform::sdl
