// How the SDL backend waits. On a desktop a wait sleeps most of the way and
// spins on the clock for the last few milliseconds, for precision; in the
// browser every wait hands control back to the page instead. Each has its
// own file, chosen by src/CMakeLists.txt (wait_sleep.cpp, web/wait.cpp).
#pragma once

#include <chrono>

namespace platform::sdl {

// Returns at `deadline` or just after it; window events arriving meanwhile
// are queued for the next PumpMessages. Called by WaitMilliseconds.
void SleepUntil(std::chrono::steady_clock::time_point deadline);

// Sleeps `milliseconds` after PresentScreen has shown a frame, to keep to the
// display's refresh. 0 returns at once on a desktop; the browser still gets
// control for a moment, since only then does it show the frame.
void SleepAfterFrame(unsigned int milliseconds);

}  // namespace platform::sdl
