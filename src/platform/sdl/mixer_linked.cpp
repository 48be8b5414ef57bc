// SDL2_mixer linked into the program: its functions as they are.
#include "platform/sdl/mixer_library.h"

namespace platform::sdl {

const MixerLibrary* LoadMixerLibrary() {
    static const MixerLibrary linked{
#define ORVENHAL_MIXER_LINKED(name) &::name,
        ORVENHAL_MIXER_FUNCTIONS(ORVENHAL_MIXER_LINKED)
#undef ORVENHAL_MIXER_LINKED
    };
    return &linked;
}

}  // namespace platform::sdl
