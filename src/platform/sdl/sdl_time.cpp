// The SDL backend's time and chance: a millisecond clock, waits that sleep
// most of the way and spin the last few milliseconds for precision (headless,
// a clock that only waits move, so frames run as fast as they can), and a
// Mersenne Twister behind RandomUpTo.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>

#include "platform/platform.h"
#include "platform/sdl/random_up_to.h"
#include "platform/sdl/sdl_state.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSpinTail = std::chrono::milliseconds(4);

std::mt19937 g_random;  // default-seeded until InitPlatform reseeds it

}  // namespace

int ElapsedMilliseconds() {
  if (sdl::g_settings.headless) return sdl::g_state.headless_clock_ms;
  const auto since_boot =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
  return static_cast<int>(since_boot.count() & 0x7FFFFFFF);
}

int WaitMilliseconds(int milliseconds) {
  if (milliseconds <= 0) return 0;
  if (sdl::g_settings.headless) {
    sdl::g_state.headless_clock_ms = (sdl::g_state.headless_clock_ms + milliseconds) & 0x7FFFFFFF;
    return 0;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (Clock::time_point now = Clock::now(); deadline - now > kSpinTail; now = Clock::now()) {
    if (sdl::g_state.sdl_started) SDL_PumpEvents();  // queued for the next PumpMessages
    std::this_thread::sleep_for(
        std::min<Clock::duration>(deadline - now - kSpinTail, std::chrono::milliseconds(1)));
  }
  while (Clock::now() < deadline) {
  }
  return 0;
}

int RandomUpTo(int n) {
  if (n < 0) return -1;
  return sdl::ScaleDraw(static_cast<std::uint32_t>(g_random()), n);
}

}  // namespace platform

namespace platform::sdl {

void SeedRandom(std::uint32_t seed) { g_random.seed(seed); }

}  // namespace platform::sdl
