// How many frames a recording holds, read without playing them: the board
// counts what verifying a submission will cost, the verifier refuses one
// that is too long before playing a frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace board {

// The frames of the recording in `data` as far as they can be read, and
// one more than `limit` at most; 0 when its header cannot be read.
std::uint64_t CountFrames(const std::uint8_t* data, std::size_t size, std::uint64_t limit);

}  // namespace board
