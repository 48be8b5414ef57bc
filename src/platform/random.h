// The game's one source of chance, shared by every backend so that a seed
// gives the same draws on the desktop, in the verifier and in the tests: an
// MT19937 and the scaling of its draws onto 0..n behind RandomUpTo.
#pragma once

#include <cstdint>

namespace platform::random {

// Starts the generator's sequence again from `seed` (InitPlatform's, drawn
// from the clock or given by a replay).
void Seed(std::uint32_t seed);

// Uniform integer from 0 to n inclusive: the high 32 bits of the next draw
// times n + 1. -1 for a negative n, without drawing.
int UpTo(int n);

// The scaling alone, for checking it on chosen draws.
inline int ScaleDraw(std::uint32_t draw, int n) {
    if (n < 0) return -1;
    const std::uint64_t range = static_cast<std::uint64_t>(static_cast<std::uint32_t>(n)) + 1;
    return static_cast<int>((static_cast<std::uint64_t>(draw) * range) >> 32);
}

}  // namespace platform::random
