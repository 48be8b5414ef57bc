// The left-click test shared by every scene that takes clicks.
#pragma once

#include <cstdint>

#include "app/game_state.h"

// A click is a fresh left press: no button at all was down in the previous
// frame that tested for clicks, and the left button is down now.
inline bool IsFreshLeftClick(std::int32_t previous_buttons, std::int32_t buttons) {
    return previous_buttons == 0 && (buttons & 1) != 0;
}

// For screens that take a click and nothing else in their frame: tests this
// frame's buttons, then remembers them as the previous ones, click or not.
inline bool TakeClick(std::int32_t buttons) {
    const bool clicked = IsFreshLeftClick(Prev_Mouse, buttons);
    Prev_Mouse = buttons;
    return clicked;
}
