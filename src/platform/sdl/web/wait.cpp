// Waiting in the browser. The page has one thread, and the browser shows a
// frame and delivers input only while the game is not running: every wait
// is an emscripten_sleep, which (under Asyncify) unwinds the game's stack to
// the browser and resumes it from a timer. Nothing spins; a spinning page
// freezes.
#include <emscripten.h>

#include <chrono>

#include "platform/sdl/wait.h"

namespace platform::sdl {

void SleepUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    emscripten_sleep(milliseconds > 0 ? static_cast<unsigned int>(milliseconds) : 0);
}

void SleepAfterFrame(unsigned int milliseconds) {
    emscripten_sleep(milliseconds);
}

}  // namespace platform::sdl
