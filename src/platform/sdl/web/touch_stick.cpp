// The page's on-screen stick: page.js (the page's script) calls
// orvenhal_touch_stick with the directions a finger holds on it whenever
// they change, and the game sees them as the arrow keys.
#include <emscripten.h>

#include "platform/sdl/device_keys.h"

// Bits: 1 up, 2 down, 4 left, 8 right; 0 lets go of all four.
extern "C" EMSCRIPTEN_KEEPALIVE void orvenhal_touch_stick(int bits) {
    platform::sdl::SetDeviceDirections(platform::sdl::KeySource::kTouchStick,
                                       {.up = (bits & 1) != 0,
                                        .down = (bits & 2) != 0,
                                        .left = (bits & 4) != 0,
                                        .right = (bits & 8) != 0});
}
