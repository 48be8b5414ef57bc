// SDL2_mixer's functions as the sound module calls them. On Linux the library
// is loaded when the sound device is first opened, not at the program's start:
// with the decoders it brings (FluidSynth, GLib, libsndfile, JACK and more, all
// bound at load) it would hold up every start by several milliseconds, and the
// game needs no mixer before its first frame is up (linux/mixer_library.cpp).
// Where the mixer is linked in (Windows, the browser) these are its own
// functions (mixer_linked.cpp). Chosen by src/CMakeLists.txt.
#pragma once

#include <SDL_mixer.h>

namespace platform::sdl {

#define ORVENHAL_MIXER_FUNCTIONS(X) \
    X(Mix_Init)                     \
    X(Mix_Quit)                     \
    X(Mix_OpenAudioDevice)          \
    X(Mix_CloseAudio)               \
    X(Mix_AllocateChannels)         \
    X(Mix_LoadWAV_RW)               \
    X(Mix_FreeChunk)                \
    X(Mix_PlayChannelTimed)         \
    X(Mix_HaltChannel)              \
    X(Mix_Playing)                  \
    X(Mix_GetChunk)                 \
    X(Mix_Pause)                    \
    X(Mix_Resume)                   \
    X(Mix_PauseMusic)               \
    X(Mix_ResumeMusic)

struct MixerLibrary {
#define ORVENHAL_MIXER_POINTER(name) decltype(&::name) name = nullptr;
    ORVENHAL_MIXER_FUNCTIONS(ORVENHAL_MIXER_POINTER)
#undef ORVENHAL_MIXER_POINTER
};

// The mixer, loaded on the first call from any thread; nullptr when it cannot
// be (SDL_GetError says why). Later calls are cheap.
const MixerLibrary* LoadMixerLibrary();

}  // namespace platform::sdl
