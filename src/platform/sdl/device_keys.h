// Arrow keys held by devices other than the keyboard: a gamepad's stick and
// d-pad, the browser page's touch stick. Each device sets the directions it
// holds; ReadKeyboard adds them to the keyboard's own state, as a second
// keyboard would, so the game sees only its ordinary key state.
#pragma once

namespace platform::sdl {

enum class KeySource { kGamepad, kTouchStick, kCount };

struct Directions {
    bool up = false;
    bool down = false;
    bool left = false;
    bool right = false;
    friend bool operator==(const Directions&, const Directions&) = default;
};

// Called by a device's handler whenever what it holds changes; replaces that
// source's directions. Sources combine: a key is down when any source or the
// keyboard holds it.
void SetDeviceDirections(KeySource source, Directions held);

// Called by ReadKeyboard: sets the arrow keys (DirectInput codes) that some
// device holds in `keys`; never clears a key the keyboard holds.
void MergeDeviceKeys(char keys[256]);

// Called by ShutdownPlatform, and when the window loses the focus: nothing
// stays held.
void ReleaseDeviceKeys();

}  // namespace platform::sdl
