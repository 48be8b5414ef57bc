// The scaling behind RandomUpTo, apart from the generator so that it can be
// checked on chosen draws.
#pragma once

#include <cstdint>

namespace platform::sdl {

// Maps one 32-bit MT19937 draw onto 0..n: the high 32 bits of draw * (n + 1).
// -1 for a negative n.
inline int ScaleDraw(std::uint32_t draw, int n) {
    if (n < 0) return -1;
    const std::uint64_t range = static_cast<std::uint64_t>(static_cast<std::uint32_t>(n)) + 1;
    return static_cast<int>((static_cast<std::uint64_t>(draw) * range) >> 32);
}

}  // namespace platform::sdl
