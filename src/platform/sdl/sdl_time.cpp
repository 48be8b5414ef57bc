// The SDL backend's time and chance: a millisecond clock, waits (wait.h
// says how each system waits; headless, a clock that only waits move, so
// frames run as fast as they can), and RandomUpTo from the shared generator.
#include <chrono>

#include "platform/platform.h"
#include "platform/random.h"
#include "platform/sdl/sdl_state.h"
#include "platform/sdl/wait.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int ElapsedMilliseconds() {
    if (sdl::g_settings.headless) return sdl::g_state.headless_clock_ms;
    const auto since_boot =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
    return static_cast<int>(since_boot.count() & 0x7FFFFFFF);
}

int WaitMilliseconds(int milliseconds) {
    if (milliseconds <= 0 || sdl::Skipping()) return 0;
    if (sdl::g_settings.headless) {
        sdl::g_state.headless_clock_ms =
            (sdl::g_state.headless_clock_ms + milliseconds) & 0x7FFFFFFF;
        return 0;
    }
    sdl::SleepUntil(Clock::now() + std::chrono::milliseconds(milliseconds));
    return 0;
}

int RandomUpTo(int n) {
    return random::UpTo(n);
}

}  // namespace platform
