// The left-click test shared by every scene that takes clicks.
#pragma once

#include <cstdint>

// A click is a fresh left press: no button at all was down in the previous
// frame that tested for clicks, and the left button is down now.
inline bool IsFreshLeftClick(std::int32_t previous_buttons, std::int32_t buttons) {
    return previous_buttons == 0 && (buttons & 1) != 0;
}
