// A sound file's beginning as an SDL stream, for checking at load whether
// SDL2_mixer takes a file without decoding all of it.
#pragma once

#include <SDL_rwops.h>

#include <vector>

namespace platform::sdl {

// The whole of `bytes` as far as size, seeking and its end go (where decoders
// look for tags and check the length that a header states), but a read runs
// out `head` bytes in, until it reaches the last `tail` bytes. Cut short any
// other way, decoders would warn that the file looks damaged. `bytes` must
// outlive the stream; nullptr when SDL cannot make one.
SDL_RWops* OpenFileBeginning(const std::vector<Uint8>& bytes, Sint64 head, Sint64 tail);

}  // namespace platform::sdl
