// The renderer on Windows: SDL's default (Direct3D), or SDL's software
// renderer when SDL_RENDER_DRIVER asks for it (under Wine, Direct3D draws
// through OpenGL on the CPU and takes about a second for its first frame).
//
// SDL's software renderer draws into the window's surface, which SDL 2.26
// makes at the window's size in units and copies one to one into the
// window's top-left corner: on a desktop scaled to 150% it fills 640 x 480
// of a 960 x 720 window. Here it draws into a surface of real pixels
// instead, as large as the virtual screen, and each present copies the part
// of it as large as the window's client area into the window with GDI.
#include <SDL.h>
#include <SDL_syswm.h>
#include <windows.h>

#include <algorithm>

#include "platform/sdl/os_parts.h"
#include "platform/sdl/software_renderer.h"

namespace platform::sdl {
namespace {

// The software renderer drawing into g_pixel_surface; nullptr when there is none.
SDL_Renderer* g_pixel_renderer = nullptr;
SDL_Surface* g_pixel_surface = nullptr;

// SDL's software renderer on a surface of real pixels; falls back to the
// window's own surface where that cannot be made.
SDL_Renderer* CreatePixelRenderer(SDL_Window* window) {
    int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    int window_width = 0;
    int window_height = 0;
    SDL_GetWindowSizeInPixels(window, &window_width, &window_height);
    width = std::max(width, window_width);
    height = std::max(height, window_height);
    // GDI's 32-bit pixels, blue first in memory.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888);
    SDL_Renderer* renderer = surface != nullptr ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (renderer == nullptr) {
        SDL_FreeSurface(surface);
        return CreateSoftwareRenderer(window);
    }
    g_pixel_renderer = renderer;
    g_pixel_surface = surface;
    return renderer;
}

// The window's client area in pixels, no larger than the pixel surface.
void PixelArea(SDL_Window* window, int* width, int* height) {
    SDL_GetWindowSizeInPixels(window, width, height);
    *width = std::clamp(*width, 0, g_pixel_surface->w);
    *height = std::clamp(*height, 0, g_pixel_surface->h);
}

}  // namespace

SDL_Renderer* CreateWindowRenderer(SDL_Window* window) {
    const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (driver != nullptr && SDL_strcasecmp(driver, "software") == 0) {
        return CreatePixelRenderer(window);
    }
    SDL_Renderer* renderer =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer == nullptr) renderer = CreatePixelRenderer(window);
    return renderer;
}

void PresentWindowRenderer(SDL_Window* window, SDL_Renderer* renderer) {
    SDL_RenderPresent(renderer);  // for the pixel surface: only draws what is queued
    if (renderer != g_pixel_renderer) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WINDOWS) return;
    int width = 0;
    int height = 0;
    PixelArea(window, &width, &height);
    if (width == 0 || height == 0) return;
    // The surface's first `height` rows, top row first, each `pitch` bytes.
    BITMAPINFO bitmap{};
    bitmap.bmiHeader.biSize = sizeof(bitmap.bmiHeader);
    bitmap.bmiHeader.biWidth = g_pixel_surface->pitch / 4;
    bitmap.bmiHeader.biHeight = -height;
    bitmap.bmiHeader.biPlanes = 1;
    bitmap.bmiHeader.biBitCount = 32;
    bitmap.bmiHeader.biCompression = BI_RGB;
    HDC context = GetDC(info.info.win.window);
    if (context == nullptr) return;
    SetDIBitsToDevice(context, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                      static_cast<UINT>(height), g_pixel_surface->pixels, &bitmap, DIB_RGB_COLORS);
    ReleaseDC(info.info.win.window, context);
}

void GetDrawableSize(SDL_Window* window, SDL_Renderer* renderer, int* width, int* height) {
    if (renderer == g_pixel_renderer) {
        PixelArea(window, width, height);
    } else {
        SDL_GetRendererOutputSize(renderer, width, height);
    }
}

void DestroyWindowRenderer(SDL_Renderer* renderer) {
    SDL_DestroyRenderer(renderer);
    if (renderer != g_pixel_renderer) return;
    SDL_FreeSurface(g_pixel_surface);
    g_pixel_surface = nullptr;
    g_pixel_renderer = nullptr;
}

}  // namespace platform::sdl
