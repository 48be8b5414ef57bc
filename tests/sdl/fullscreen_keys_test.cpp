// F11 and Alt+Enter: which key events switch between window and full screen,
// and what the game's key array shows of them afterwards.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/fullscreen_keys.h"

namespace {

struct Key {
    Uint32 type;  // SDL_KEYDOWN or SDL_KEYUP
    SDL_Scancode scancode;
    Uint16 mod = KMOD_NONE;
    Uint8 repeat = 0;
};

struct KeysCase {
    const char* name;
    std::vector<Key> events;
    int switches;
    std::vector<int> held;     // DirectInput codes down when the game reads the keyboard
    std::vector<int> visible;  // of those, what the game sees
};

void PrintTo(const KeysCase& c, std::ostream* os) {
    *os << c.name;
}

SDL_Event MakeEvent(const Key& key) {
    SDL_Event event{};
    event.type = key.type;
    event.key.keysym.scancode = key.scancode;
    event.key.keysym.mod = key.mod;
    event.key.repeat = key.repeat;
    return event;
}

class FullscreenKeysTest : public testing::TestWithParam<KeysCase> {};

TEST_P(FullscreenKeysTest, SwitchesAndHides) {
    const KeysCase& c = GetParam();
    platform::sdl::FullscreenKeys keys;
    int switches = 0;
    for (const Key& key : c.events) switches += keys.TakeEvent(MakeEvent(key)) ? 1 : 0;
    EXPECT_EQ(switches, c.switches);

    std::array<char, 256> array{};
    for (int code : c.held) array[static_cast<std::size_t>(code)] = 1;
    keys.Hide(array.data());
    std::vector<int> visible;
    for (int code = 0; code < 256; ++code) {
        if (array[static_cast<std::size_t>(code)] != 0) visible.push_back(code);
    }
    EXPECT_EQ(visible, c.visible);
}

constexpr int kEnter = platform::kKeyEnter;
constexpr int kKeypadEnter = platform::kKeyKeypadEnter;
constexpr int kLeftAlt = 56;
constexpr int kF11 = 87;
constexpr int kD = 32;
constexpr Uint32 kDown = SDL_KEYDOWN;
constexpr Uint32 kUp = SDL_KEYUP;

INSTANTIATE_TEST_SUITE_P(
    Keys, FullscreenKeysTest,
    testing::Values(
        KeysCase{"F11", {{kDown, SDL_SCANCODE_F11}}, 1, {kF11, kD}, {kD}},
        KeysCase{"F11HeldRepeats",
                 {{kDown, SDL_SCANCODE_F11}, {kDown, SDL_SCANCODE_F11, KMOD_NONE, 1}},
                 1,
                 {kF11},
                 {}},
        KeysCase{"F11WithShift", {{kDown, SDL_SCANCODE_F11, KMOD_LSHIFT}}, 1, {}, {}},
        KeysCase{"AltEnter",
                 {{kDown, SDL_SCANCODE_LALT, KMOD_LALT}, {kDown, SDL_SCANCODE_RETURN, KMOD_LALT}},
                 1,
                 {kLeftAlt, kEnter},
                 {kLeftAlt}},
        KeysCase{"RightAltEnter", {{kDown, SDL_SCANCODE_RETURN, KMOD_RALT}}, 1, {kEnter}, {}},
        KeysCase{
            "AltKeypadEnter", {{kDown, SDL_SCANCODE_KP_ENTER, KMOD_LALT}}, 1, {kKeypadEnter}, {}},
        KeysCase{"AltEnterRepeats",
                 {{kDown, SDL_SCANCODE_RETURN, KMOD_LALT},
                  {kDown, SDL_SCANCODE_RETURN, KMOD_LALT, 1},
                  {kDown, SDL_SCANCODE_RETURN, KMOD_LALT, 1}},
                 1,
                 {kEnter},
                 {}},
        // Alt let go first: Enter stays hidden until it is released too.
        KeysCase{"AltReleasedEnterHeld",
                 {{kDown, SDL_SCANCODE_RETURN, KMOD_LALT}, {kUp, SDL_SCANCODE_LALT}},
                 1,
                 {kEnter},
                 {}},
        KeysCase{"EnterAgainAfterRelease",
                 {{kDown, SDL_SCANCODE_RETURN, KMOD_LALT},
                  {kUp, SDL_SCANCODE_RETURN},
                  {kUp, SDL_SCANCODE_LALT},
                  {kDown, SDL_SCANCODE_RETURN}},
                 1,
                 {kEnter},
                 {kEnter}},
        KeysCase{"EnterAlone", {{kDown, SDL_SCANCODE_RETURN}}, 0, {kEnter}, {kEnter}},
        KeysCase{"CtrlEnter", {{kDown, SDL_SCANCODE_RETURN, KMOD_LCTRL}}, 0, {kEnter}, {kEnter}},
        // Enter already held when Alt goes down: only its repeats come, no switch.
        KeysCase{"EnterThenAlt",
                 {{kDown, SDL_SCANCODE_RETURN},
                  {kDown, SDL_SCANCODE_LALT, KMOD_LALT},
                  {kDown, SDL_SCANCODE_RETURN, KMOD_LALT, 1}},
                 0,
                 {kEnter, kLeftAlt},
                 {kEnter, kLeftAlt}},
        KeysCase{
            "GameKeys", {{kDown, SDL_SCANCODE_D}, {kDown, SDL_SCANCODE_W}}, 0, {17, kD}, {17, kD}}),
    [](const testing::TestParamInfo<KeysCase>& info) { return std::string(info.param.name); });

// The key-up of a switching Enter can be lost with the focus; Enter seen up
// in the key array ends the hiding as well.
TEST(FullscreenKeys, EnterSeenUpIsOrdinaryAgain) {
    platform::sdl::FullscreenKeys keys;
    SDL_Event event = MakeEvent({kDown, SDL_SCANCODE_RETURN, KMOD_LALT});
    ASSERT_TRUE(keys.TakeEvent(event));
    std::array<char, 256> array{};
    keys.Hide(array.data());  // Enter up
    array[kEnter] = 1;
    keys.Hide(array.data());
    EXPECT_EQ(array[kEnter], 1);
}

}  // namespace
