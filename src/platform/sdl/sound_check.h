// A first look at a sound file at load, made without the mixer, which is
// loaded only once the game's first frame is up (mixer_library.h). Linux
// checks MPEG audio (the game's MP3s) with libmpg123, the decoder SDL2_mixer
// itself uses for it there (linux/sound_check.cpp); where the mixer is linked
// in, it checks every file itself (sound_check_mixer.cpp). Chosen by
// src/CMakeLists.txt.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::sdl {

enum class SoundCheck {
    kGood,     // its beginning decodes to sound: decoded whole later, by the mixer
    kBad,      // it does not decode: LoadSound's -1
    kUnknown,  // not a kind this checks: the mixer must decode it to tell
};

SoundCheck CheckSound(const std::uint8_t* data, std::size_t size);

}  // namespace platform::sdl
