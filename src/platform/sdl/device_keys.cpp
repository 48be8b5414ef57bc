// Arrow keys held by gamepads and the touch stick, kept per source.
#include "platform/sdl/device_keys.h"

#include <array>

namespace platform::sdl {
namespace {

// DirectInput key codes of the arrow keys.
constexpr int kUp = 0xC8;
constexpr int kLeft = 0xCB;
constexpr int kRight = 0xCD;
constexpr int kDown = 0xD0;

std::array<Directions, static_cast<int>(KeySource::kCount)> g_held;

}  // namespace

void SetDeviceDirections(KeySource source, Directions held) {
  g_held[static_cast<int>(source)] = held;
}

void MergeDeviceKeys(char keys[256]) {
  for (const Directions& held : g_held) {
    if (held.up) keys[kUp] = 1;
    if (held.down) keys[kDown] = 1;
    if (held.left) keys[kLeft] = 1;
    if (held.right) keys[kRight] = 1;
  }
}

void ReleaseDeviceKeys() { g_held = {}; }

}  // namespace platform::sdl
