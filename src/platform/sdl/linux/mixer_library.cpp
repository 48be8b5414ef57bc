// SDL2_mixer loaded at run time, by the name Debian's libsdl2-mixer-2.0-0
// installs it under (the package's dependency is declared by hand in
// dist/Packaging.cmake, since the program does not link it). Never unloaded.
#include <SDL.h>

#include <string>

#include "platform/sdl/linux/loaded_library.h"
#include "platform/sdl/mixer_library.h"

namespace platform::sdl {
namespace {

constexpr const char* kMixerFile = "libSDL2_mixer-2.0.so.0";

// Why loading failed, kept for every later call.
std::string g_error;

const MixerLibrary* Load() {
    void* library = dlopen(kMixerFile, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        g_error = why != nullptr ? why : "cannot load " + std::string(kMixerFile);
        return nullptr;
    }
    static MixerLibrary loaded;
    bool complete = true;
#define ORVENHAL_MIXER_BIND(name) complete = FindFunction(library, #name, loaded.name) && complete;
    ORVENHAL_MIXER_FUNCTIONS(ORVENHAL_MIXER_BIND)
#undef ORVENHAL_MIXER_BIND
    if (!complete) g_error = std::string(kMixerFile) + " lacks a function the game calls";
    return complete ? &loaded : nullptr;
}

}  // namespace

const MixerLibrary* LoadMixerLibrary() {
    // A static's first initialisation runs once, whichever thread comes first.
    static const MixerLibrary* const library = Load();
    if (library == nullptr) SDL_SetError("%s", g_error.c_str());
    return library;
}

}  // namespace platform::sdl
