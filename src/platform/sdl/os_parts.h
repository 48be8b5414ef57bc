// The parts of the SDL backend that differ per operating system, besides the
// single-copy guard (instance_guard.h), the code page 932 conversion
// (text_encoding.h), waiting (wait.h), background work (background_task.h)
// and the sound server (sound_server.h). Each system defines them in its own
// folder, linux/, windows/ or web/, chosen by src/CMakeLists.txt.
#pragma once

#include <SDL_render.h>
#include <SDL_ttf.h>
#include <SDL_video.h>

namespace platform::sdl {

// Opens the system's fixed-pitch Japanese Gothic font at `points` (pixels per
// em). Called once by InitPlatform after TTF_Init; nullptr when none is found.
TTF_Font* OpenSystemFont(int points);

// Makes the window's renderer: the system's accelerated one where it pays,
// else SDL's software renderer. A driver named in SDL_RENDER_DRIVER is always
// tried first. Called once by InitPlatform; nullptr when none can be made.
SDL_Renderer* CreateWindowRenderer(SDL_Window* window);

// Shows what a renderer made by CreateWindowRenderer drew (SDL_RenderPresent,
// and where that renderer draws off the window, the copy into it).
void PresentWindowRenderer(SDL_Window* window, SDL_Renderer* renderer);

// The size in real pixels of the window's area that such a renderer draws
// into, with the window as its target: where the picture is placed.
void GetDrawableSize(SDL_Window* window, SDL_Renderer* renderer, int* width, int* height);

// Destroys a renderer made by CreateWindowRenderer and what it draws into.
void DestroyWindowRenderer(SDL_Renderer* renderer);

}  // namespace platform::sdl
