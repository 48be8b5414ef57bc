// The keys that switch between the window and full screen: F11, and Enter
// with Alt held. They do nothing else: the game never sees F11, and an Enter
// that switched stays hidden from the game's key array until it is released.
#pragma once

#include <SDL_events.h>

namespace platform::sdl {

struct FullscreenKeys {
    bool enter_switched = false;  // Enter went down with Alt and has not been seen up since

    // Takes one event into account (every event PumpMessages takes). True when
    // it asks to switch: F11 or Alt+Enter going down, key repeats not counted.
    bool TakeEvent(const SDL_Event& event);

    // Called by ReadKeyboard on the filled array (DirectInput key codes): clears
    // F11 always, and Enter while it is held from a switch.
    void Hide(char keys[256]);
};

// Switches the window to full screen at the desktop's resolution (no video
// mode change), or back to the window it was, with its size and place.
// Returns 0, or -1 when the system refuses.
int ToggleFullscreen(SDL_Window* window);

}  // namespace platform::sdl
