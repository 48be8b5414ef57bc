// Input: the scancode -> DirectInput key code table and the state readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/key_map.h"
#include "platform/sdl/sdl_backend.h"
#include "test_support.h"

namespace {

// One row of the key table test: a scancode and the code expected back. A dik of 0 is the expected
// answer for a scancode that has no DirectInput code.
struct KeyCase {
    // Becomes the end of the test's name, so it must be unique within the suite and hold no spaces
    // or punctuation, which gtest refuses in parameter names.
    const char* name;
    SDL_Scancode scancode;
    int dik;
};

// Test names already say which case; print just that.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyMapTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyMapTest, GivesTheDirectInputCode) {
    EXPECT_EQ(platform::sdl::DirectInputKeyCode(GetParam().scancode), GetParam().dik);
}

// Pairs of keys that share a base code differ by 128: LeftCtrl is 29 and RightCtrl 29 + 128 = 157,
// Return 28 and KeypadEnter 156, LeftAlt 56 and RightAlt 184. The last two rows cover scancodes
// with no answer: one inside SDL's range without a code, and one past the end of it, which must
// give 0 and not read beyond a table.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyMapTest,
    testing::Values(
        KeyCase{"W", SDL_SCANCODE_W, 17}, KeyCase{"A", SDL_SCANCODE_A, 30},
        KeyCase{"S", SDL_SCANCODE_S, 31}, KeyCase{"D", SDL_SCANCODE_D, 32},
        KeyCase{"Up", SDL_SCANCODE_UP, 200}, KeyCase{"Left", SDL_SCANCODE_LEFT, 203},
        KeyCase{"Right", SDL_SCANCODE_RIGHT, 205}, KeyCase{"Down", SDL_SCANCODE_DOWN, 208},
        KeyCase{"Escape", SDL_SCANCODE_ESCAPE, 1}, KeyCase{"Space", SDL_SCANCODE_SPACE, 57},
        KeyCase{"Return", SDL_SCANCODE_RETURN, 28}, KeyCase{"Tab", SDL_SCANCODE_TAB, 15},
        KeyCase{"Backspace", SDL_SCANCODE_BACKSPACE, 14}, KeyCase{"Q", SDL_SCANCODE_Q, 16},
        KeyCase{"Z", SDL_SCANCODE_Z, 44}, KeyCase{"M", SDL_SCANCODE_M, 50},
        KeyCase{"Digit1", SDL_SCANCODE_1, 2}, KeyCase{"Digit0", SDL_SCANCODE_0, 11},
        KeyCase{"Minus", SDL_SCANCODE_MINUS, 12}, KeyCase{"LeftShift", SDL_SCANCODE_LSHIFT, 42},
        KeyCase{"RightShift", SDL_SCANCODE_RSHIFT, 54}, KeyCase{"LeftCtrl", SDL_SCANCODE_LCTRL, 29},
        KeyCase{"RightCtrl", SDL_SCANCODE_RCTRL, 157}, KeyCase{"LeftAlt", SDL_SCANCODE_LALT, 56},
        KeyCase{"RightAlt", SDL_SCANCODE_RALT, 184}, KeyCase{"F1", SDL_SCANCODE_F1, 59},
        KeyCase{"F10", SDL_SCANCODE_F10, 68}, KeyCase{"F11", SDL_SCANCODE_F11, 87},
        KeyCase{"F12", SDL_SCANCODE_F12, 88}, KeyCase{"KeypadEnter", SDL_SCANCODE_KP_ENTER, 156},
        KeyCase{"Delete", SDL_SCANCODE_DELETE, 211}, KeyCase{"Unmapped", SDL_SCANCODE_AGAIN, 0},
        KeyCase{"OutOfRange", static_cast<SDL_Scancode>(SDL_NUM_SCANCODES + 5), 0}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(KeyMap, FillsTheWholeArrayFromTheState) {
    // One entry per scancode, the same layout SDL_GetKeyboardState hands out.
    std::array<Uint8, SDL_NUM_SCANCODES> state{};
    state[SDL_SCANCODE_W] = 1;
    state[SDL_SCANCODE_UP] = 1;
    state[SDL_SCANCODE_AGAIN] = 1;  // no DirectInput code: ignored
    char keys[256];
    // Filled with a value that is neither 0 nor 1, so an entry the function skips shows up as 5 in
    // the loop below.
    std::fill(std::begin(keys), std::end(keys), 5);
    platform::sdl::FillDirectInputKeys(state.data(), static_cast<int>(state.size()), keys);
    for (int code = 0; code < 256; ++code) {
        // W gives 17 and Up gives 200; the other 254 entries must be cleared. Entry 0 matters too:
        // the unmapped key translates to code 0, so storing it without a check would set keys[0].
        EXPECT_EQ(keys[code], (code == 17 || code == 200) ? 1 : 0) << "code " << code;
    }
}

TEST(KeyMap, EveryLetterAndDigitHasItsOwnCode) {
    std::array<int, 256> seen{};
    // SDL numbers these scancodes without gaps, A to Z first, then 1 to 9, then 0, so one loop
    // covers all 36 keys.
    for (int s = SDL_SCANCODE_A; s <= SDL_SCANCODE_0; ++s) {
        const int dik = platform::sdl::DirectInputKeyCode(static_cast<SDL_Scancode>(s));
        // Stops the test here on failure, because the next line uses the code as an index and 0
        // means no code at all.
        ASSERT_GT(dik, 0) << SDL_GetScancodeName(static_cast<SDL_Scancode>(s));
        EXPECT_EQ(++seen[static_cast<std::size_t>(dik)], 1) << "code " << dik << " twice";
    }
}

TEST(Input, ReadersAnswerFromTheWindow) {
    orvenhal_test::StartedPlatform started;
    ASSERT_EQ(started.init_result(), 0);
    char keys[256];
    // A leftover 9 would make the count of zeros below fall short of 256.
    std::fill(std::begin(keys), std::end(keys), 9);
    EXPECT_EQ(platform::ReadKeyboard(keys), 0);
    EXPECT_EQ(std::count(std::begin(keys), std::end(keys), 0), 256);  // nothing held down
    EXPECT_EQ(platform::ReadKeyboard(nullptr), -1);
    EXPECT_EQ(platform::ReadMouseButtons(), 0);
    // Starting at -1 makes the lower-bound checks fail if the call reports success without writing
    // the position.
    int x = -1;
    int y = -1;
    EXPECT_EQ(platform::ReadMousePosition(&x, &y), 0);
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
    // Positions are counted in the 640 by 480 picture, so the last valid ones are 639 and 479.
    EXPECT_LT(x, 640);
    EXPECT_LT(y, 480);
}

// Presses and releases are all queued before a single PumpMessages, so by the time the buttons are
// read none is down any more. The press has to be remembered from the events; asking for the
// current state alone would miss it.
TEST(Input, AClickShorterThanAFrameIsSeenOnce) {
    orvenhal_test::StartedPlatform started;
    ASSERT_EQ(started.init_result(), 0);
    // Left and right answer with bits 1 and 2. The X2 button is pressed as well but must add no
    // bit, so the expected value stays 3.
    for (const Uint8 button : {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_X2}) {
        for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event event{};
            event.type = type;
            event.button.button = button;
            event.button.windowID = SDL_GetWindowID(platform::sdl::CurrentWindow());
            SDL_PushEvent(&event);
        }
    }
    EXPECT_EQ(platform::PumpMessages(), 0);
    EXPECT_EQ(platform::ReadMouseButtons(), 1 | 2);  // pressed during the frame
    // No PumpMessages comes between the two reads: the first read itself uses up the remembered
    // presses.
    EXPECT_EQ(platform::ReadMouseButtons(), 0);      // and released since
}

// --- The click that brings the window back -----------------------------------

SDL_Event WindowEvent(Uint8 id) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = id;
    event.window.windowID = SDL_GetWindowID(platform::sdl::CurrentWindow());
    return event;
}

// Builds a left button event for the game's window, with the state field kept in step with the
// event type as SDL would send it.
SDL_Event LeftButton(Uint32 type) {
    SDL_Event event{};
    event.type = type;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.windowID = SDL_GetWindowID(platform::sdl::CurrentWindow());
    return event;
}

struct ActivationCase {
    const char* name;
    // Functions instead of finished events, because the table is built before any window exists
    // and each event needs the ID of the window open at the time it is pushed.
    std::vector<SDL_Event (*)()>
        during_wait;                     // pushed while PumpMessages waits, after focus was lost
    std::vector<SDL_Event (*)()> after;  // pushed before the next frame's PumpMessages
    int first_read;                      // ReadMouseButtons on the frame play resumes
    int next_read;                       // and on the frame after the events after
};

// Test names already say which case; print just that.
void PrintTo(const ActivationCase& c, std::ostream* os) {
    *os << c.name;
}

class ActivationTest : public testing::TestWithParam<ActivationCase> {};

// Queues a loss of focus so that PumpMessages blocks, then lets a second thread push the case's
// events and the return of focus. Two more frames follow, one quiet and one with the later events.
TEST_P(ActivationTest, APressMadeWhileInactiveIsNoClick) {
    orvenhal_test::StartedPlatform started;
    ASSERT_EQ(started.init_result(), 0);
    const ActivationCase& c = GetParam();
    SDL_Event lost = WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    SDL_PushEvent(&lost);
    // The main thread is stuck inside PumpMessages, so the events that wake it have to come from
    // another thread.
    std::thread give_back([&] {
        std::this_thread::sleep_for(
            std::chrono::milliseconds(150));  // PumpMessages is waiting by then
        for (const auto make : c.during_wait) {
            SDL_Event event = make();
            SDL_PushEvent(&event);
        }
        // Pushed last, so the case's button events come before it in the queue and count as made
        // while inactive.
        SDL_Event gained = WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
        SDL_PushEvent(&gained);
    });
    EXPECT_EQ(platform::PumpMessages(), 0);
    give_back.join();
    EXPECT_EQ(platform::ReadMouseButtons(), c.first_read);
    // A frame with nothing new (SDL hands events pushed after a poll to the
    // poll after next), then the events after.
    EXPECT_EQ(platform::PumpMessages(), 0);
    // Shows that a press swallowed during the wait does not turn up one frame late.
    EXPECT_EQ(platform::ReadMouseButtons(), 0);
    for (const auto make : c.after) {
        SDL_Event event = make();
        SDL_PushEvent(&event);
    }
    EXPECT_EQ(platform::PumpMessages(), 0);
    EXPECT_EQ(platform::ReadMouseButtons(), c.next_read);
}

// Press and Release take no arguments so that their addresses fit the function pointers in
// ActivationCase.
SDL_Event Press() {
    return LeftButton(SDL_MOUSEBUTTONDOWN);
}
SDL_Event Release() {
    return LeftButton(SDL_MOUSEBUTTONUP);
}

// In PressDuringTheWaitThenAClick the first later Release belongs to the swallowed press and
// counts for nothing; the Press after it is a new click, so the last read gives 1. Without that
// second Press, as in the row above it, the read stays 0.
INSTANTIATE_TEST_SUITE_P(
    Focus, ActivationTest,
    testing::Values(
        ActivationCase{"ClickDuringTheWait", {Press, Release}, {}, 0, 0},
        ActivationCase{"ClickDuringTheWaitThenAClick", {Press, Release}, {Press, Release}, 0, 1},
        // Released after play resumed: still not a click, nor the release.
        ActivationCase{"PressDuringTheWaitReleasedLater", {Press}, {Release}, 0, 0},
        ActivationCase{"PressDuringTheWaitThenAClick", {Press}, {Release, Press, Release}, 0, 1},
        ActivationCase{"NothingDuringTheWaitThenAClick", {}, {Press, Release}, 0, 1}),
    [](const testing::TestParamInfo<ActivationCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
