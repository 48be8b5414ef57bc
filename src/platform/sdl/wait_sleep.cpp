// Waiting on a desktop: sleep in steps of a millisecond or less while more
// than a few milliseconds remain, pumping window events between steps, then
// spin on the clock to the deadline (sleeps overshoot by up to a timer tick).
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/sdl/sdl_state.h"
#include "platform/sdl/wait.h"

namespace platform::sdl {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSpinTail = std::chrono::milliseconds(4);

}  // namespace

void SleepUntil(Clock::time_point deadline) {
    for (Clock::time_point now = Clock::now(); deadline - now > kSpinTail; now = Clock::now()) {
        if (g_state.sdl_started) SDL_PumpEvents();  // queued for the next PumpMessages
        std::this_thread::sleep_for(
            std::min<Clock::duration>(deadline - now - kSpinTail, std::chrono::milliseconds(1)));
    }
    while (Clock::now() < deadline) {
    }
}

void SleepAfterFrame(unsigned int milliseconds) {
    if (milliseconds > 0) SDL_Delay(milliseconds);
}

}  // namespace platform::sdl
