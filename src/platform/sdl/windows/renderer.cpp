// The renderer on Windows: SDL's default (Direct3D), or SDL's software
// renderer when SDL_RENDER_DRIVER asks for it (under Wine, Direct3D draws
// through OpenGL on the CPU and takes about a second for its first frame).
#include <SDL.h>

#include "platform/sdl/os_parts.h"

namespace platform::sdl {

SDL_Renderer* CreateWindowRenderer(SDL_Window* window) {
  const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  if (driver != nullptr && SDL_strcasecmp(driver, "software") == 0) {
    return CreateSoftwareRenderer(window);
  }
  SDL_Renderer* renderer =
      SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (renderer == nullptr) renderer = CreateSoftwareRenderer(window);
  return renderer;
}

}  // namespace platform::sdl
