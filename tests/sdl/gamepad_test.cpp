// Gamepads, played through SDL's virtual joystick on the dummy video driver:
// the sticks and the d-pad as arrow keys, the right stick moving the cursor,
// A / the right shoulder / the right trigger as the left mouse button, pads
// coming and going, several pads, and a pad while the window is inactive.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/device_keys.h"
#include "platform/sdl/gamepad.h"
#include "platform/sdl/sdl_backend.h"
#include "test_support.h"

namespace {

// DirectInput codes of the arrow keys.
constexpr int kUp = 0xC8;
constexpr int kLeft = 0xCB;
constexpr int kRight = 0xCD;
constexpr int kDown = 0xD0;
constexpr Sint16 kFull = 32767;

// A pad SDL sees as any other game controller: all the standard buttons and
// axes, mapped by SDL itself.
class VirtualPad {
public:
    VirtualPad() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Orvenhal test pad";
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        joystick_ = SDL_JoystickOpen(index);
        EXPECT_NE(joystick_, nullptr) << SDL_GetError();
        id_ = SDL_JoystickInstanceID(joystick_);
        Trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
        Trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
        EXPECT_EQ(platform::PumpMessages(), 0);  // the platform takes the pad up
    }
    ~VirtualPad() { Unplug(); }

    void Axis(SDL_GameControllerAxis axis, int value) {
        SDL_JoystickSetVirtualAxis(joystick_, axis,
                                   static_cast<Sint16>(std::clamp(value, -32768, 32767)));
    }
    // A trigger pulled `travel` of the way (0 to 1): SDL maps the virtual
    // axis's whole range onto the trigger's.
    void Trigger(SDL_GameControllerAxis axis, double travel) {
        Axis(axis, static_cast<int>(travel * 65535 - 32768 + 0.5));
    }
    void Button(SDL_GameControllerButton button, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, button, down ? SDL_PRESSED : SDL_RELEASED);
    }
    void Unplug() {
        if (joystick_ == nullptr) return;
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id_) SDL_JoystickDetachVirtual(i);
        }
    }
    SDL_JoystickID id() const { return id_; }

private:
    SDL_Joystick* joystick_ = nullptr;
    SDL_JoystickID id_ = -1;
};

struct Arrows {
    bool up = false;
    bool down = false;
    bool left = false;
    bool right = false;
    friend bool operator==(const Arrows&, const Arrows&) = default;
};

std::ostream& operator<<(std::ostream& os, const Arrows& a) {
    return os << (a.up ? "U" : "") << (a.down ? "D" : "") << (a.left ? "L" : "")
              << (a.right ? "R" : "") << "(held)";
}

Arrows ReadArrows() {
    char keys[256];
    EXPECT_EQ(platform::ReadKeyboard(keys), 0);
    return {keys[kUp] != 0, keys[kDown] != 0, keys[kLeft] != 0, keys[kRight] != 0};
}

platform::sdl::Point ReadCursor() {
    platform::sdl::Point p;
    EXPECT_EQ(platform::ReadMousePosition(&p.x, &p.y), 0);
    return p;
}

// The dummy window never has the focus, and SDL would hide the pads from it.
// Set for each platform start: ShutdownPlatform clears SDL's hints.
class BackgroundPads {
public:
    BackgroundPads() { SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1"); }
};

class GamepadTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(started_.init_result(), 0);
        // The mouse starts at the picture's top-left corner.
        SDL_WarpMouseInWindow(platform::sdl::CurrentWindow(), 0, 0);
        ASSERT_EQ(platform::PumpMessages(), 0);
    }
    BackgroundPads background_pads_;
    orvenhal_test::StartedPlatform started_;
};

// --- Moving ------------------------------------------------------------------

struct MoveCase {
    const char* name;
    int x;  // left stick
    int y;
    std::vector<SDL_GameControllerButton> dpad;
    Arrows expected;
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.name;
}

class MoveTest : public GamepadTest, public testing::WithParamInterface<MoveCase> {};

TEST_P(MoveTest, TheStickAndDpadHoldTheArrowKeys) {
    VirtualPad pad;
    const MoveCase& c = GetParam();
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, c.x);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, c.y);
    for (const auto button : c.dpad) pad.Button(button, true);
    ASSERT_EQ(platform::PumpMessages(), 0);
    EXPECT_EQ(ReadArrows(), c.expected);
    // Back to the middle, buttons up: nothing stays held.
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    for (const auto button : c.dpad) pad.Button(button, false);
    ASSERT_EQ(platform::PumpMessages(), 0);
    EXPECT_EQ(ReadArrows(), Arrows{});
}

// 8192 is just past a quarter of the travel (8191.75), 8191 just inside it.
constexpr int kDiagonal = 23170;  // full deflection at 45 degrees
INSTANTIATE_TEST_SUITE_P(
    Stick, MoveTest,
    testing::Values(MoveCase{"Centre", 0, 0, {}, {}},
                    MoveCase{"InsideTheDeadZone", 8191, 0, {}, {}},
                    MoveCase{"PastTheDeadZone", 8192, 0, {}, {false, false, false, true}},
                    MoveCase{"DiagonalInsideTheDeadZone", 5700, 5700, {}, {}},
                    MoveCase{"Right", kFull, 0, {}, {false, false, false, true}},
                    MoveCase{"DownRight", kDiagonal, kDiagonal, {}, {false, true, false, true}},
                    MoveCase{"Down", 0, kFull, {}, {false, true, false, false}},
                    MoveCase{"DownLeft", -kDiagonal, kDiagonal, {}, {false, true, true, false}},
                    MoveCase{"Left", -32768, 0, {}, {false, false, true, false}},
                    MoveCase{"UpLeft", -kDiagonal, -kDiagonal, {}, {true, false, true, false}},
                    MoveCase{"Up", 0, -32768, {}, {true, false, false, false}},
                    MoveCase{"UpRight", kDiagonal, -kDiagonal, {}, {true, false, false, true}},
                    // 20 degrees off the axis is still straight; 25 is diagonal.
                    MoveCase{"MostlyRight", 30790, 11207, {}, {false, false, false, true}},
                    MoveCase{"RightAndABitMoreDown", 29697, 13848, {}, {false, true, false, true}},
                    MoveCase{
                        "Dpad", 0, 0, {SDL_CONTROLLER_BUTTON_DPAD_UP}, {true, false, false, false}},
                    MoveCase{"DpadDiagonal",
                             0,
                             0,
                             {SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_LEFT},
                             {false, true, true, false}},
                    MoveCase{"StickAndDpadTogether",
                             kFull,
                             0,
                             {SDL_CONTROLLER_BUTTON_DPAD_UP},
                             {true, false, false, true}}),
    [](const testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

// The keyboard and the pad combine as two keyboards would: a key is down when
// either holds it.
TEST(DeviceKeys, AddToTheKeyboardsOwnKeys) {
    char keys[256] = {};
    keys[kLeft] = 1;  // held on the keyboard
    platform::sdl::SetDeviceDirections(platform::sdl::KeySource::kGamepad,
                                       {false, false, false, true});
    platform::sdl::MergeDeviceKeys(keys);
    EXPECT_EQ(keys[kLeft], 1);
    EXPECT_EQ(keys[kRight], 1);
    EXPECT_EQ(keys[kUp], 0);
    platform::sdl::SetDeviceDirections(platform::sdl::KeySource::kGamepad, {});
    keys[kRight] = 0;
    platform::sdl::MergeDeviceKeys(keys);
    EXPECT_EQ(keys[kLeft], 1);  // the pad letting go never lifts the keyboard's key
    EXPECT_EQ(keys[kRight], 0);
}

// --- Aiming --------------------------------------------------------------------

struct AimCase {
    const char* name;
    int x;  // right stick
    int y;
    int frames;
    platform::sdl::Point start;  // where the mouse is
    platform::sdl::Point expected;
};

void PrintTo(const AimCase& c, std::ostream* os) {
    *os << c.name;
}

class AimTest : public GamepadTest, public testing::WithParamInterface<AimCase> {};

TEST_P(AimTest, TheRightStickMovesTheCursor) {
    const AimCase& c = GetParam();
    SDL_WarpMouseInWindow(platform::sdl::CurrentWindow(), c.start.x, c.start.y);
    VirtualPad pad;
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, c.x);
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTY, c.y);
    for (int frame = 0; frame < c.frames; ++frame) ASSERT_EQ(platform::PumpMessages(), 0);
    const platform::sdl::Point at = ReadCursor();
    EXPECT_NEAR(at.x, c.expected.x, 1);
    EXPECT_NEAR(at.y, c.expected.y, 1);
}

// Full deflection: 640 pixels a second, 10 2/3 a frame. Half: t = 0.35 / 0.85,
// 108.5 pixels a second. Just past the dead zone (20%): 2.2 pixels a second.
INSTANTIATE_TEST_SUITE_P(
    Stick, AimTest,
    testing::Values(AimCase{"FullRightForHalfASecond", kFull, 0, 30, {100, 200}, {420, 200}},
                    AimCase{"FullUpForAQuarterSecond", 0, -32768, 15, {100, 400}, {100, 240}},
                    AimCase{"HalfDownForASecond", 0, 16384, 60, {300, 100}, {300, 208}},
                    AimCase{"BarelyPastTheDeadZoneForASecond", 6554, 0, 60, {300, 100}, {302, 100}},
                    AimCase{"InsideTheDeadZone", 3400, -3400, 60, {300, 100}, {300, 100}},
                    AimCase{"DiagonalForHalfASecond", kDiagonal, kDiagonal, 30, {0, 0}, {226, 226}},
                    AimCase{"StopsAtTheRightEdge", kFull, 0, 90, {300, 100}, {639, 100}},
                    AimCase{
                        "StopsAtTheTopLeftCorner", -kDiagonal, -kDiagonal, 90, {300, 100}, {0, 0}}),
    [](const testing::TestParamInfo<AimCase>& info) { return std::string(info.param.name); });

TEST_F(GamepadTest, TheMouseTakesTheCursorBackAtOnce) {
    VirtualPad pad;
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, kFull);
    for (int frame = 0; frame < 6; ++frame) ASSERT_EQ(platform::PumpMessages(), 0);
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, 0);
    ASSERT_EQ(platform::PumpMessages(), 0);
    EXPECT_NEAR(ReadCursor().x, 64, 1);
    // The system pointer followed the pad.
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    EXPECT_NEAR(x, 64, 1);
    SDL_WarpMouseInWindow(platform::sdl::CurrentWindow(), 500, 300);  // the mouse moves
    ASSERT_EQ(platform::PumpMessages(), 0);
    EXPECT_EQ(ReadCursor().x, 500);
    EXPECT_EQ(ReadCursor().y, 300);
    // The pad again starts where the mouse left the cursor.
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTY, kFull);
    for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(platform::PumpMessages(), 0);
    EXPECT_EQ(ReadCursor().x, 500);
    EXPECT_NEAR(ReadCursor().y, 332, 1);
}

// --- Clicking -----------------------------------------------------------------

struct ClickCase {
    const char* name;
    void (*press)(VirtualPad&, bool down);
};

void PrintTo(const ClickCase& c, std::ostream* os) {
    *os << c.name;
}

class ClickTest : public GamepadTest, public testing::WithParamInterface<ClickCase> {};

TEST_P(ClickTest, HeldIsHeldAndOnePressIsOneClick) {
    VirtualPad pad;
    ASSERT_EQ(platform::ReadMouseButtons(), 0);
    GetParam().press(pad, true);
    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_EQ(platform::PumpMessages(), 0);
        EXPECT_EQ(platform::ReadMouseButtons(), 1) << "frame " << frame;
    }
    GetParam().press(pad, false);
    ASSERT_EQ(platform::PumpMessages(), 0);
    EXPECT_EQ(platform::ReadMouseButtons(), 0);
    // A press and release within one frame is still seen, once.
    GetParam().press(pad, true);
    ASSERT_EQ(platform::PumpMessages(), 0);
    GetParam().press(pad, false);
    ASSERT_EQ(platform::PumpMessages(), 0);
    EXPECT_EQ(platform::ReadMouseButtons(), 1);
    EXPECT_EQ(platform::ReadMouseButtons(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, ClickTest,
    testing::Values(ClickCase{"A", [](VirtualPad& pad,
                                      bool down) { pad.Button(SDL_CONTROLLER_BUTTON_A, down); }},
                    ClickCase{"RightShoulder",
                              [](VirtualPad& pad, bool down) {
                                  pad.Button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, down);
                              }},
                    ClickCase{"RightTrigger",
                              [](VirtualPad& pad, bool down) {
                                  pad.Trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, down ? 1.0 : 0.0);
                              }}),
    [](const testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

TEST_F(GamepadTest, TheTriggerPressesAtHalfItsTravel) {
    VirtualPad pad;
    const struct {
        double travel;
        int buttons;
    } steps[] = {{0.49, 0}, {0.51, 1}, {0.45, 1}, {0.39, 0}, {0.49, 0}};
    for (const auto& step : steps) {
        pad.Trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, step.travel);
        ASSERT_EQ(platform::PumpMessages(), 0);
        EXPECT_EQ(platform::ReadMouseButtons(), step.buttons) << "trigger at " << step.travel;
    }
}

TEST_F(GamepadTest, OtherButtonsDoNothing) {
    VirtualPad pad;
    for (const auto button : {SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X,
                              SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_LEFTSHOULDER}) {
        pad.Button(button, true);
    }
    pad.Trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1.0);
    ASSERT_EQ(platform::PumpMessages(), 0);
    EXPECT_EQ(platform::ReadMouseButtons(), 0);
    EXPECT_EQ(ReadArrows(), Arrows{});
}

// --- Pads coming and going ------------------------------------------------------

TEST_F(GamepadTest, UnpluggingReleasesWhatThePadHeld) {
    VirtualPad pad;
    pad.Button(SDL_CONTROLLER_BUTTON_A, true);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, kFull);
    ASSERT_EQ(platform::PumpMessages(), 0);
    EXPECT_EQ(platform::ReadMouseButtons(), 1);
    EXPECT_EQ(ReadArrows(), (Arrows{false, false, false, true}));
    pad.Unplug();
    ASSERT_EQ(platform::PumpMessages(), 0);
    EXPECT_EQ(platform::ReadMouseButtons(), 0);
    EXPECT_EQ(ReadArrows(), Arrows{});
}

TEST_F(GamepadTest, TwoPadsActAsOne) {
    VirtualPad first;
    VirtualPad second;
    first.Axis(SDL_CONTROLLER_AXIS_LEFTX, kFull);
    second.Axis(SDL_CONTROLLER_AXIS_LEFTY, -kFull);
    second.Button(SDL_CONTROLLER_BUTTON_A, true);
    ASSERT_EQ(platform::PumpMessages(), 0);
    EXPECT_EQ(ReadArrows(), (Arrows{true, false, false, true}));
    EXPECT_EQ(platform::ReadMouseButtons(), 1);
    // Both hold the button; one letting go leaves it held.
    first.Button(SDL_CONTROLLER_BUTTON_A, true);
    second.Button(SDL_CONTROLLER_BUTTON_A, false);
    ASSERT_EQ(platform::PumpMessages(), 0);
    EXPECT_EQ(platform::ReadMouseButtons(), 1);
    first.Unplug();
    ASSERT_EQ(platform::PumpMessages(), 0);
    EXPECT_EQ(platform::ReadMouseButtons(), 0);
    EXPECT_EQ(ReadArrows(), (Arrows{true, false, false, false}));  // the second pad goes on
}

// A press made while the window is inactive is no click until released, as
// with the mouse; the arrow keys a pad held are let go with the focus.
TEST_F(GamepadTest, APressWhileInactiveIsNoClick) {
    VirtualPad pad;
    const Uint32 window = SDL_GetWindowID(platform::sdl::CurrentWindow());
    const auto push_window = [window](Uint8 id) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = id;
        event.window.windowID = window;
        SDL_PushEvent(&event);
    };
    const auto push_a = [&pad](bool down) {
        SDL_Event event{};
        event.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        event.cbutton.which = pad.id();
        event.cbutton.button = SDL_CONTROLLER_BUTTON_A;
        event.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&event);
    };
    platform::sdl::SetDeviceDirections(platform::sdl::KeySource::kTouchStick,
                                       {true, false, false, false});
    push_window(SDL_WINDOWEVENT_FOCUS_LOST);
    push_a(true);
    push_window(SDL_WINDOWEVENT_FOCUS_GAINED);
    ASSERT_EQ(platform::PumpMessages(), 0);
    EXPECT_EQ(platform::ReadMouseButtons(), 0);
    EXPECT_EQ(ReadArrows(), Arrows{});
    push_a(false);
    ASSERT_EQ(platform::PumpMessages(), 0);
    EXPECT_EQ(platform::ReadMouseButtons(), 0);
    push_a(true);
    ASSERT_EQ(platform::PumpMessages(), 0);
    EXPECT_EQ(platform::ReadMouseButtons(), 1);
}

// --- The response curve, figure by figure ------------------------------------------

TEST(AimVelocity, GrowsWithTheSquareOfTheDeflectionPastTheDeadZone) {
    using platform::sdl::AimVelocity;
    EXPECT_EQ(AimVelocity(4915, 0).x, 0);  // 15%: the dead zone's edge
    EXPECT_NEAR(AimVelocity(kFull, 0).x, 640, 1e-9);
    EXPECT_NEAR(AimVelocity(-32768, 0).x, -640, 1e-9);  // past full travel counts as full
    const double t = (0.5 - 0.15) / 0.85;
    EXPECT_NEAR(AimVelocity(0, 16384).y, 640 * t * t, 0.1);
    EXPECT_EQ(AimVelocity(0, 16384).x, 0);
    // A diagonal at full deflection goes no faster than straight.
    const auto diagonal = AimVelocity(kDiagonal, kDiagonal);
    EXPECT_NEAR(std::hypot(diagonal.x, diagonal.y), 640, 1);
}

}  // namespace
