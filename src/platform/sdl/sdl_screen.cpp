// The SDL backend's screen: clearing the frame, and presenting it on the
// display's refresh schedule.
#include <SDL.h>

#include "platform/platform.h"
#include "platform/sdl/sdl_state.h"
#include "platform/sdl/wait.h"

namespace platform {
namespace {

using sdl::g_state;

// About a tenth of a second of play simulated in the browser.
constexpr long kSkippedFramesPerYield = 2000;

// Counter ticks per refresh of the window's display; 60 Hz when it cannot tell.
Uint64 RefreshPeriod() {
    int hz = 60;
    SDL_DisplayMode mode;
    if (SDL_GetWindowDisplayMode(g_state.window, &mode) == 0 && mode.refresh_rate >= 30 &&
        mode.refresh_rate <= 360) {
        hz = mode.refresh_rate;
    }
    return SDL_GetPerformanceFrequency() / static_cast<Uint64>(hz);
}

}  // namespace

int ClearScreen() {
    if (g_state.renderer == nullptr) return -1;
    if (sdl::Skipping()) return 0;
    SDL_SetRenderDrawColor(g_state.renderer, 0, 0, 0, 255);
    return SDL_RenderClear(g_state.renderer) == 0 ? 0 : -1;
}

int PresentScreen() {
    if (g_state.renderer == nullptr) {
        if (g_state.headless) g_state.scripted_run.CountPresent();
        return -1;
    }
    if (sdl::Skipping()) {
        // A long skip hands the browser control now and then, so that the
        // page stays alive (a desktop goes straight on).
        if (++g_state.skipped_frames % kSkippedFramesPerYield == 0) sdl::SleepAfterFrame(0);
        return 0;
    }
    sdl::PresentPicture(g_state.output, g_state.window, g_state.renderer);
    g_state.scripted_run.CountPresent();
    // Where vsync does not block (software rendering, virtual displays), sleep
    // until the next refresh is due so that no screen spins a core. Refreshes
    // are due on a fixed schedule, so rounding each sleep to whole milliseconds
    // does not add up; a frame that ran late starts the schedule again.
    const Uint64 period = g_state.present_period;
    Uint64 now = SDL_GetPerformanceCounter();
    Uint32 delay_ms = 0;
    if (g_state.next_present != 0 && now < g_state.next_present) {
        const Uint64 frequency = SDL_GetPerformanceFrequency();
        delay_ms =
            static_cast<Uint32>(((g_state.next_present - now) * 1000 + frequency / 2) / frequency);
    }
    sdl::SleepAfterFrame(delay_ms);
    now = SDL_GetPerformanceCounter();
    if (g_state.next_present == 0 || now > g_state.next_present + period) {
        g_state.next_present = now + period;
    } else {
        g_state.next_present += period;
    }
    sdl::SoundAfterFrame();  // only now, so that the sound keeps out of the first frame's way
    return 0;
}

}  // namespace platform

namespace platform::sdl {

void StartRefreshSchedule() {
    g_state.present_period = RefreshPeriod();
    g_state.next_present = 0;
}

}  // namespace platform::sdl
