// The SDL backend's input: the keyboard as DirectInput key codes, the mouse
// buttons (with clicks shorter than a frame remembered from the event queue,
// and the press that brings an inactive window back left out) and the cursor
// in the 640 x 480 picture's pixels, each passed through the input filter
// (which records or replaces it) on its way to the game. The picture may be
// scaled in a bigger window; F11 and Alt+Enter switch full screen and are
// hidden from the game. Gamepads (gamepad.h) add arrow keys, the left button
// and the cursor.
#include <SDL.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/session.h"
#include "platform/sdl/device_keys.h"
#include "platform/sdl/gamepad.h"
#include "platform/sdl/key_map.h"
#include "platform/sdl/sdl_state.h"

namespace platform {
namespace {

using sdl::g_state;

int ButtonBits(Uint32 sdl_buttons) {
    int bits = 0;
    if ((sdl_buttons & SDL_BUTTON_LMASK) != 0) bits |= 1;
    if ((sdl_buttons & SDL_BUTTON_RMASK) != 0) bits |= 2;
    if ((sdl_buttons & SDL_BUTTON_MMASK) != 0) bits |= 4;
    return bits;
}

}  // namespace

int ReadKeyboard(char keys[256]) {
    if (keys == nullptr) return -1;
    int result = -1;
    if (g_state.window == nullptr) {
        std::memset(keys, 0, 256);
    } else {
        int count = 0;
        const Uint8* state = SDL_GetKeyboardState(&count);
        sdl::FillDirectInputKeys(state, count, keys);
        sdl::MergeDeviceKeys(keys);
        g_state.fullscreen_keys.Hide(keys);
        result = 0;
    }
    CurrentInputFilter().Keyboard(keys);
    return result;
}

int ReadMouseButtons() {
    int bits = 0;
    if (g_state.window != nullptr) {
        bits = g_state.buttons.Read(ButtonBits(SDL_GetMouseState(nullptr, nullptr)));
        bits |= sdl::ReadGamepadButtons();
    }
    return CurrentInputFilter().MouseButtons(bits);
}

int ReadMousePosition(int* x, int* y) {
    int window_x = 0;
    int window_y = 0;
    int result = -1;
    if (g_state.window != nullptr) {
        SDL_GetMouseState(&window_x, &window_y);
        // Where the last present put the picture; on the bars this is past its edges.
        sdl::Point point = sdl::WindowToPicture(g_state.output.fit, {window_x, window_y});
        sdl::GamepadCursor(&point);
        window_x = point.x;
        window_y = point.y;
        result = 0;
    }
    CurrentInputFilter().MousePosition(&window_x, &window_y);
    if (x != nullptr) *x = window_x;
    if (y != nullptr) *y = window_y;
    return result;
}

}  // namespace platform

namespace platform::sdl {

void HandleEvent(const SDL_Event& event) {
    const bool was_waiting = g_state.activity.waiting();
    g_state.activity.Apply(event);
    // Nothing a device holds outlasts the focus, as with the keyboard.
    if (!was_waiting && g_state.activity.waiting()) ReleaseDeviceKeys();
    HandleGamepadEvent(event, g_state.activity.waiting());
    HandleAudioEvent(event);
    NotePictureEvent(g_state.output, event);
    if (g_state.fullscreen_keys.TakeEvent(event)) ToggleFullscreen(g_state.window);
    if (event.type != SDL_MOUSEBUTTONDOWN && event.type != SDL_MOUSEBUTTONUP) return;
    const int bit = ButtonBits(SDL_BUTTON(event.button.button));
    if (bit == 0) return;
    if (event.type == SDL_MOUSEBUTTONDOWN) {
        // Events come in order, so the activity is the window's at the press.
        g_state.buttons.Press(bit, g_state.activity.waiting());
    } else {
        g_state.buttons.Release(bit);
    }
}

}  // namespace platform::sdl
