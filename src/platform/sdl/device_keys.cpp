// Arrow keys held by gamepads and the touch stick, kept per source.
#include "platform/sdl/device_keys.h"

#include <array>

#include "platform/platform.h"
#include "platform/sdl/key_map.h"

namespace platform::sdl {
namespace {

std::array<Directions, static_cast<int>(KeySource::kCount)> g_held;

}  // namespace

void SetDeviceDirections(KeySource source, Directions held) {
    g_held[static_cast<int>(source)] = held;
}

void MergeDeviceKeys(char keys[256]) {
    for (const Directions& held : g_held) {
        if (held.up) keys[kKeyUp] = 1;
        if (held.down) keys[kKeyDown] = 1;
        if (held.left) keys[kKeyLeft] = 1;
        if (held.right) keys[kKeyRight] = 1;
    }
}

void ReleaseDeviceKeys() {
    g_held = {};
}

}  // namespace platform::sdl
