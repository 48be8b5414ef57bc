// F11 and Alt+Enter: which events switch, what the game is not shown.
#include "platform/sdl/fullscreen_keys.h"

#include "platform/sdl/key_map.h"

namespace platform::sdl {
namespace {

bool IsEnter(SDL_Scancode scancode) {
    return scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER;
}

}  // namespace

bool FullscreenKeys::TakeEvent(const SDL_Event& event) {
    if (event.type == SDL_KEYUP && IsEnter(event.key.keysym.scancode)) enter_switched = false;
    if (event.type != SDL_KEYDOWN || event.key.repeat != 0) return false;
    const SDL_Scancode scancode = event.key.keysym.scancode;
    if (scancode == SDL_SCANCODE_F11) return true;
    if (IsEnter(scancode) && (event.key.keysym.mod & KMOD_ALT) != 0) {
        enter_switched = true;
        return true;
    }
    return false;
}

void FullscreenKeys::Hide(char keys[256]) {
    keys[DirectInputKeyCode(SDL_SCANCODE_F11)] = 0;
    const int enter = DirectInputKeyCode(SDL_SCANCODE_RETURN);
    const int keypad_enter = DirectInputKeyCode(SDL_SCANCODE_KP_ENTER);
    // Seen up here or by a key-up event: the next press is an ordinary one
    // again (a window losing focus may miss the key-up).
    if (keys[enter] == 0 && keys[keypad_enter] == 0) enter_switched = false;
    if (enter_switched) keys[enter] = keys[keypad_enter] = 0;
}

int ToggleFullscreen(SDL_Window* window) {
    if (window == nullptr) return -1;
    const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    return SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) == 0 ? 0 : -1;
}

}  // namespace platform::sdl
