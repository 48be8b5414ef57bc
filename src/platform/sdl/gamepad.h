// Gamepads through SDL's GameController API: any pad SDL has a mapping for
// (Xbox, PlayStation, Switch Pro, the Steam Deck's own controls, most others),
// plugged in before the start or during play. The game still sees only its
// keys, mouse buttons and cursor:
//
// - the left stick and the d-pad hold the arrow keys (device_keys.h): a stick
//   counts past kMoveDeadZone of its travel, in eight directions of 45
//   degrees each;
// - the right stick moves the cursor over the picture, at a speed that grows
//   with the square of the deflection past kAimDeadZone, up to
//   kTopCursorSpeed at full deflection; the mouse moving takes the cursor
//   back at once;
// - A, the right shoulder button and the right trigger (past half its
//   travel) hold the left mouse button.
//
// Several pads act as one. Where the system lets a program move its pointer
// the pointer follows the pad's cursor; elsewhere (Wayland, the browser) the
// present draws a cursor over the picture while the pad places it, starting
// at the picture's centre.
#pragma once

#include <SDL_events.h>

#include "platform/sdl/device_keys.h"
#include "platform/sdl/picture_fit.h"

namespace platform::sdl {

// Fractions of a stick's travel (the length of its deflection, any way).
inline constexpr double kMoveDeadZone = 0.25;
inline constexpr double kAimDeadZone = 0.15;
// Picture pixels a second at full deflection: the picture's width.
inline constexpr double kTopCursorSpeed = kPictureWidth;
// The right trigger presses at half its travel and lets go below 40%.
inline constexpr double kTriggerPress = 0.5;
inline constexpr double kTriggerRelease = 0.4;
// Seconds of cursor travel per frame: the game's frames are 1/60 s.
inline constexpr double kFrameSeconds = 1.0 / 60.0;

// The arrow keys that a stick deflected by (x, y) holds (SDL axis values,
// -32768 to 32767, y downward): none inside the dead zone, else the one or
// two of the 45-degree sector the deflection points into.
Directions StickDirections(int x, int y);

struct Velocity {
    double x = 0;
    double y = 0;
};

// The cursor's speed in picture pixels a second for a right stick at (x, y):
// zero inside the aim dead zone, then along the deflection, its size
// kTopCursorSpeed * t * t, t going from 0 at the dead zone's edge to 1 at
// full deflection.
Velocity AimVelocity(int x, int y);

// InitPlatform: starts SDL's game controller support (pads already plugged
// in arrive as events). Without it the game simply has no pads.
void OpenGamepads();
// ShutdownPlatform: closes every pad; nothing stays held.
void CloseGamepads();

// Every event PumpMessages takes: pads coming and going, buttons and the
// trigger, the mouse moving (which takes the cursor back). `inactive`: the
// window is minimised or without focus; a press made then is no click until
// released, as with the mouse.
void HandleGamepadEvent(const SDL_Event& event, bool inactive);
// Once a frame, after the events, while the window is active: sets the arrow
// keys the pads hold and moves the cursor by a frame's travel.
void StepGamepads();

// For ReadMouseButtons: the left button's bit (1) while a pad holds it or was
// pressed since the last call, else 0.
int ReadGamepadButtons();
// For ReadMousePosition: true, with the cursor in picture pixels, while the
// pad places the cursor.
bool GamepadCursor(Point* picture_point);

}  // namespace platform::sdl
