// No sound server to ask: SDL opens the system's sound device its own way.
#include "platform/sdl/sound_server.h"

namespace platform::sdl {

SoundServer AskSoundServer(int /*timeout_ms*/) {
    return SoundServer::kUnknown;
}

}  // namespace platform::sdl
