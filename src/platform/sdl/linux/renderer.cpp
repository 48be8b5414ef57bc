// The renderer on Linux: OpenGL where a GPU may draw it, else SDL's software
// renderer, since OpenGL rasterised on the CPU costs far more per frame.
#include <SDL.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/sdl/os_parts.h"
#include "platform/sdl/software_renderer.h"

namespace platform::sdl {
namespace {

// True when `renderer` draws through an OpenGL driver that rasterises on the
// CPU (Mesa's llvmpipe or softpipe, as on machines and virtual displays
// without a GPU). SDL's own software renderer, writing straight to the window,
// costs a fraction of that per frame.
bool IsCpuRasterisedGl(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) {
        return false;
    }
    // The renderer's context is current on this thread once it has been made.
    using GetString = const unsigned char* (*)(unsigned int);
    const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (get_string == nullptr) return false;
    constexpr unsigned int kGlRenderer = 0x1F01;
    const auto* name = reinterpret_cast<const char*>(get_string(kGlRenderer));
    if (name == nullptr) return false;
    const std::string_view text(name);
    return text.find("llvmpipe") != std::string_view::npos ||
           text.find("softpipe") != std::string_view::npos;
}

// True when the machine may have a GPU: a kernel DRM device node, or NVIDIA's
// own. Without one, OpenGL can only rasterise on the CPU, and merely trying it
// loads Mesa's LLVM back end (about half a second of start-up) for a renderer
// that IsCpuRasterisedGl would set aside anyway.
bool MayHaveGpu() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("card") || name.starts_with("renderD")) return true;
    }
    return std::filesystem::exists("/dev/nvidia0", error);
}

}  // namespace

SDL_Renderer* CreateWindowRenderer(SDL_Window* window) {
    SDL_Renderer* renderer = nullptr;
    const bool driver_named = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
    if (driver_named || MayHaveGpu()) {
        renderer =
            SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (renderer != nullptr && !driver_named && IsCpuRasterisedGl(renderer)) {
            SDL_DestroyRenderer(renderer);
            renderer = nullptr;
        }
    }
    if (renderer == nullptr) renderer = CreateSoftwareRenderer(window);
    return renderer;
}

}  // namespace platform::sdl
