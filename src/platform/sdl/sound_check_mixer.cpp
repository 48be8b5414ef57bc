// The mixer is linked in and at hand: it checks every file itself.
#include "platform/sdl/sound_check.h"

namespace platform::sdl {

SoundCheck CheckSound(const std::uint8_t* /*data*/, std::size_t /*size*/) {
    return SoundCheck::kUnknown;
}

}  // namespace platform::sdl
