#include "platform/random.h"

#include <random>

namespace platform::random {
namespace {

std::mt19937 g_generator;  // default-seeded until InitPlatform seeds it

}  // namespace

void Seed(std::uint32_t seed) {
    g_generator.seed(seed);
}

int UpTo(int n) {
    if (n < 0) return -1;
    return ScaleDraw(static_cast<std::uint32_t>(g_generator()), n);
}

}  // namespace platform::random
