// The Japanese Gothic font in the browser: a cut of IPAGothic holding the
// glyphs the game can draw, packed into the page's virtual file system by
// scripts/build-web.sh.
#include <SDL_ttf.h>

#include "platform/sdl/os_parts.h"

namespace platform::sdl {

TTF_Font* OpenSystemFont(int points) {
    return TTF_OpenFont("/fonts/ipag.ttf", points);
}

}  // namespace platform::sdl
