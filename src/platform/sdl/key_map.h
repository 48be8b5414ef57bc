// Maps SDL scancodes (physical key positions) to DirectInput key codes, the
// numbering the game's key state array uses. Positions, not symbols, so that
// W A S D sit under the same fingers on any keyboard layout.
#pragma once

#include <SDL_scancode.h>

namespace platform::sdl {

// The DirectInput key code of `scancode`, or 0 when the key has none.
int DirectInputKeyCode(SDL_Scancode scancode);

// Fills all 256 entries of `keys` from SDL's keyboard state (`state` has
// `count` entries indexed by scancode): 1 while a key is down, else 0.
void FillDirectInputKeys(const Uint8* state, int count, char keys[256]);

}  // namespace platform::sdl
