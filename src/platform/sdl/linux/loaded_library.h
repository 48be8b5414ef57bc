// A library loaded at run time (dlopen) and its functions, found by name:
// libpulse for the sound server's question, SDL2_mixer for the sound.
#pragma once

#include <dlfcn.h>

namespace platform::sdl {

// Sets `function` to the function `name` of `library`; false when it has none.
template <typename Function>
bool FindFunction(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

}  // namespace platform::sdl
