// Pads as the arrow keys, the cursor and the left mouse button.
#include "platform/sdl/gamepad.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <vector>

#include "platform/sdl/mouse_buttons.h"
#include "platform/sdl/sdl_state.h"

namespace platform::sdl {
namespace {

constexpr double kAxisMax = 32767.0;

// What holds a pad's left button.
constexpr unsigned kHeldByA = 1;
constexpr unsigned kHeldByShoulder = 2;
constexpr unsigned kHeldByTrigger = 4;

struct Pad {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
    unsigned held = 0;  // kHeldBy... bits
};

struct Gamepads {
    bool started = false;
    std::vector<Pad> pads;
    MouseButtons button;         // the pads' left button, as a mouse button
    bool left_held = false;      // some pad holds it
    bool cursor_active = false;  // the pads place the cursor, not the mouse
    double cursor_x = 0;         // picture pixels
    double cursor_y = 0;
    bool warps = true;         // the system pointer can be moved
    bool warped = false;       // the pointer was moved to `warp_point`
    Point warp_point;          // window units
    bool mouse_moved = false;  // the mouse moved over the window since the start
};

Gamepads g_pads;

// The length of a deflection as a fraction of full travel, at most 1.
double Deflection(double x, double y) {
    return std::min(1.0, std::hypot(x, y) / kAxisMax);
}

double Clamp(double value, double low, double high) {
    return std::min(high, std::max(low, value));
}

Pad* FindPad(SDL_JoystickID id) {
    for (Pad& pad : g_pads.pads) {
        if (pad.id == id) return &pad;
    }
    return nullptr;
}

// Presses or releases the left button when the pads' hold on it changes.
void UpdateLeftButton(bool inactive) {
    bool held = false;
    for (const Pad& pad : g_pads.pads) held = held || pad.held != 0;
    if (held == g_pads.left_held) return;
    g_pads.left_held = held;
    if (held) {
        g_pads.button.Press(1, inactive);
    } else {
        g_pads.button.Release(1);
    }
}

void SetHeld(SDL_JoystickID id, unsigned bit, bool down, bool inactive) {
    Pad* pad = FindPad(id);
    if (pad == nullptr) return;
    pad->held = down ? (pad->held | bit) : (pad->held & ~bit);
    UpdateLeftButton(inactive);
}

void AddPad(int device_index) {
    if (FindPad(SDL_JoystickGetDeviceInstanceID(device_index)) != nullptr) return;
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    if (controller == nullptr) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    g_pads.pads.push_back({controller, id, 0});
}

void RemovePad(SDL_JoystickID id, bool inactive) {
    const auto pad = std::find_if(g_pads.pads.begin(), g_pads.pads.end(),
                                  [id](const Pad& p) { return p.id == id; });
    if (pad == g_pads.pads.end()) return;
    SDL_GameControllerClose(pad->controller);
    g_pads.pads.erase(pad);
    UpdateLeftButton(inactive);
    if (g_pads.pads.empty()) SetDeviceDirections(KeySource::kGamepad, {});
}

// The cursor's start when the pad takes it: where the mouse points, inside
// the picture; a drawn cursor starts at the picture's centre until the mouse
// has moved (a pad-only player has no mouse, whose place is then the corner).
void TakeCursorFromMouse() {
    g_pads.cursor_active = true;
    if (!g_pads.warps && !g_pads.mouse_moved) {
        g_pads.cursor_x = kPictureWidth / 2;
        g_pads.cursor_y = kPictureHeight / 2;
        return;
    }
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    const Point point = WindowToPicture(g_state.output.fit, {x, y});
    g_pads.cursor_x = Clamp(point.x, 0, kPictureWidth - 1);
    g_pads.cursor_y = Clamp(point.y, 0, kPictureHeight - 1);
}

// Tells the present where to draw the cursor, where the system pointer cannot
// follow the pad.
void ShowCursor() {
    std::optional<PicturePoint> place;
    if (!g_pads.warps && g_pads.cursor_active)
        place = PicturePoint{g_pads.cursor_x, g_pads.cursor_y};
    SetDrawnCursor(g_state.output, place);
}

void MovePointerToCursor() {
    if (!g_pads.warps || g_state.window == nullptr) return;
    const Point picture{static_cast<int>(g_pads.cursor_x), static_cast<int>(g_pads.cursor_y)};
    const Point window = PictureToWindow(g_state.output.fit, picture);
    if (g_pads.warped && window.x == g_pads.warp_point.x && window.y == g_pads.warp_point.y) return;
    g_pads.warped = true;
    g_pads.warp_point = window;
    SDL_WarpMouseInWindow(g_state.window, window.x, window.y);
}

}  // namespace

Directions StickDirections(int x, int y) {
    if (Deflection(x, y) <= kMoveDeadZone) return {};
    // Sectors of 45 degrees centred on the eight directions, 0 pointing right,
    // counted clockwise (y points down).
    const double angle = std::atan2(static_cast<double>(y), static_cast<double>(x));
    const int sector = (static_cast<int>(std::lround(angle / (std::numbers::pi / 4))) + 8) % 8;
    Directions held;
    held.right = sector == 7 || sector == 0 || sector == 1;
    held.down = sector == 1 || sector == 2 || sector == 3;
    held.left = sector == 3 || sector == 4 || sector == 5;
    held.up = sector == 5 || sector == 6 || sector == 7;
    return held;
}

Velocity AimVelocity(int x, int y) {
    const double length = std::hypot(static_cast<double>(x), static_cast<double>(y));
    const double deflection = Deflection(x, y);
    if (deflection <= kAimDeadZone) return {};
    const double t = (deflection - kAimDeadZone) / (1.0 - kAimDeadZone);
    const double speed = kTopCursorSpeed * t * t;
    return {speed * x / length, speed * y / length};
}

void OpenGamepads() {
    g_pads = {};
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return;
    g_pads.started = true;
    // Wayland lets no program move the pointer, nor does a browser page.
    const char* driver = SDL_GetCurrentVideoDriver();
    g_pads.warps = driver == nullptr ||
                   (std::strcmp(driver, "wayland") != 0 && std::strcmp(driver, "emscripten") != 0);
}

void CloseGamepads() {
    for (const Pad& pad : g_pads.pads) SDL_GameControllerClose(pad.controller);
    if (g_pads.started) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    g_pads = {};
    SetDeviceDirections(KeySource::kGamepad, {});
}

void HandleGamepadEvent(const SDL_Event& event, bool inactive) {
    if (!g_pads.started) return;
    switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED:
            AddPad(event.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            RemovePad(event.cdevice.which, inactive);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            const bool down = event.type == SDL_CONTROLLERBUTTONDOWN;
            if (event.cbutton.button == SDL_CONTROLLER_BUTTON_A) {
                SetHeld(event.cbutton.which, kHeldByA, down, inactive);
            } else if (event.cbutton.button == SDL_CONTROLLER_BUTTON_RIGHTSHOULDER) {
                SetHeld(event.cbutton.which, kHeldByShoulder, down, inactive);
            }
            break;
        }
        case SDL_CONTROLLERAXISMOTION: {
            if (event.caxis.axis != SDL_CONTROLLER_AXIS_TRIGGERRIGHT) break;
            const double travel = event.caxis.value / kAxisMax;
            if (travel >= kTriggerPress) SetHeld(event.caxis.which, kHeldByTrigger, true, inactive);
            if (travel < kTriggerRelease)
                SetHeld(event.caxis.which, kHeldByTrigger, false, inactive);
            break;
        }
        case SDL_MOUSEMOTION: {
            // The motion a warp makes is the pad's own.
            if (g_pads.warped && event.motion.x == g_pads.warp_point.x &&
                event.motion.y == g_pads.warp_point.y) {
                break;
            }
            g_pads.mouse_moved = true;
            if (!g_pads.cursor_active) break;
            g_pads.cursor_active = false;
            g_pads.warped = false;
            break;
        }
        default:
            break;
    }
}

void StepGamepads() {
    if (g_pads.pads.empty()) {
        ShowCursor();
        return;
    }
    Directions held;
    Velocity aim;
    for (const Pad& pad : g_pads.pads) {
        SDL_GameController* c = pad.controller;
        const Directions stick =
            StickDirections(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX),
                            SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
        held.up =
            held.up || stick.up || SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP);
        held.down = held.down || stick.down ||
                    SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        held.left = held.left || stick.left ||
                    SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
        held.right = held.right || stick.right ||
                     SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
        // The strongest pad aims: the same pad seen twice (a Steam Deck's own
        // controls and Steam's copy of them) must not move the cursor twice as fast.
        const Velocity v = AimVelocity(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX),
                                       SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
        if (std::hypot(v.x, v.y) > std::hypot(aim.x, aim.y)) aim = v;
    }
    SetDeviceDirections(KeySource::kGamepad, held);
    if (aim.x != 0 || aim.y != 0) {
        if (!g_pads.cursor_active) TakeCursorFromMouse();
        g_pads.cursor_x = Clamp(g_pads.cursor_x + aim.x * kFrameSeconds, 0, kPictureWidth - 1);
        g_pads.cursor_y = Clamp(g_pads.cursor_y + aim.y * kFrameSeconds, 0, kPictureHeight - 1);
        MovePointerToCursor();
    }
    ShowCursor();
}

int ReadGamepadButtons() {
    return g_pads.button.Read(g_pads.left_held ? 1 : 0);
}

bool GamepadCursor(Point* picture_point) {
    if (!g_pads.cursor_active) return false;
    *picture_point = {static_cast<int>(g_pads.cursor_x), static_cast<int>(g_pads.cursor_y)};
    return true;
}

}  // namespace platform::sdl
