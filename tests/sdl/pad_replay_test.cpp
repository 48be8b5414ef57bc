// A session played with a pad only (SDL's virtual joystick, no mouse or
// keyboard) is recorded as what the game saw, and plays back to the same
// game on a machine without a pad: headless, with no pad attached.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "app/game_state.h"
#include "app/replay_sessions.h"
#include "app/rules_version.h"
#include "app/scene_loop.h"
#include "platform/platform.h"
#include "platform/replay/replay_file.h"
#include "platform/session.h"
#include "play/objects.h"
#include "play/scene_main.h"
#include "../fake/game_state_setup.h"
#include "test_support.h"

namespace {

constexpr int kFrames = 300;  // 5 s of play at 60 frames a second

struct Fnv {
    std::uint64_t value = 1469598103934665603ull;
    void Mix(double v) {
        unsigned char bytes[sizeof v];
        std::memcpy(bytes, &v, sizeof v);
        for (const unsigned char b : bytes) value = (value ^ b) * 1099511628211ull;
    }
};

// What the game did, frame by frame.
struct Seen {
    int frames = 0;
    int play_frames = 0;
    Fnv state;
    std::set<double> player_xs;
};

class Watcher : public orvenhal::SceneWatcher {
public:
    explicit Watcher(Seen& seen, bool with_pad) : seen_(seen), with_pad_(with_pad) {}
    ~Watcher() override {
        if (pad_ != nullptr) SDL_JoystickClose(pad_);
    }
    void AfterUpdate(const Scene_Base& ran, const Scene_Base* /*next*/) override {
        ++seen_.frames;
        if (dynamic_cast<const Scene_Main*>(&ran) != nullptr) ++seen_.play_frames;
        if (Player) {
            seen_.state.Mix(Player->x);
            seen_.state.Mix(Player->y);
            seen_.player_xs.insert(Player->x);
        }
        seen_.state.Mix(static_cast<double>(Enemy_List.size()));
        seen_.state.Mix(static_cast<double>(Bullet_List.size()));
        if (with_pad_) Drive(seen_.frames);
    }

private:
    // Plays with a virtual pad, attached once the game has started SDL: A on
    // the title, then the left stick round the eight directions, the right
    // stick sweeping the cursor and A pressed now and then.
    void Drive(int frame) {
        if (pad_ == nullptr) {
            SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
            SDL_VirtualJoystickDesc desc{};
            desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            desc.naxes = SDL_CONTROLLER_AXIS_MAX;
            desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            pad_ = SDL_JoystickOpen(SDL_JoystickAttachVirtualEx(&desc));
            ASSERT_NE(pad_, nullptr) << SDL_GetError();
            SDL_JoystickSetVirtualAxis(pad_, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
            SDL_JoystickSetVirtualAxis(pad_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
        }
        const bool a = (frame >= 10 && frame < 14) || (frame > 40 && frame % 16 < 4);
        SDL_JoystickSetVirtualButton(pad_, SDL_CONTROLLER_BUTTON_A, a ? SDL_PRESSED : SDL_RELEASED);
        const double heading = (frame / 30) * (std::acos(-1.0) / 4);
        SDL_JoystickSetVirtualAxis(pad_, SDL_CONTROLLER_AXIS_LEFTX,
                                   static_cast<Sint16>(30000 * std::cos(heading)));
        SDL_JoystickSetVirtualAxis(pad_, SDL_CONTROLLER_AXIS_LEFTY,
                                   static_cast<Sint16>(30000 * std::sin(heading)));
        SDL_JoystickSetVirtualAxis(pad_, SDL_CONTROLLER_AXIS_RIGHTX,
                                   static_cast<Sint16>(25000 * std::sin(frame * 0.05)));
        SDL_JoystickSetVirtualAxis(pad_, SDL_CONTROLLER_AXIS_RIGHTY,
                                   static_cast<Sint16>(25000 * std::cos(frame * 0.07)));
    }

    Seen& seen_;
    bool with_pad_;
    SDL_Joystick* pad_ = nullptr;
};

TEST(PadReplay, AGamePlayedWithAPadPlaysBackTheSameWithoutOne) {
    // The game takes its own caption: a network namespace of this process's
    // own keeps its second-copy guard apart from any other copy running here.
    unshare(CLONE_NEWNET);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(ORVENHAL_SOURCE_DIR);  // img/ and msc/
    orvenhal_test::ScratchDir dir;
    const std::string path = dir.File("pad.orvreplay");

    setenv("ORVENHAL_EXIT_AFTER_FRAMES", std::to_string(kFrames).c_str(), 1);
    ResetGameState();
    Seen recorded;
    {
        Watcher player(recorded, true);
        EXPECT_EQ(orvenhal::RunRecording(path, stderr, &player), 0);
    }
    unsetenv("ORVENHAL_EXIT_AFTER_FRAMES");
    // The pad played: it started a game and moved the player about.
    EXPECT_GT(recorded.play_frames, 100);
    EXPECT_GT(recorded.player_xs.size(), 10u);

    // No pad now, no window: the recording alone.
    ResetGameState();
    Seen played;
    replay::Player replay;
    std::string error;
    ASSERT_TRUE(replay.Open(path, orvenhal::kRulesVersion, error)) << error;
    platform::SetHeadless(true);
    platform::SetInputFilter(&replay);
    {
        Watcher watcher(played, false);
        orvenhal::RunSceneLoop(&watcher);
    }
    platform::SetInputFilter(nullptr);
    platform::SetHeadless(false);
    EXPECT_EQ(replay.ending(), replay::Player::Ending::kComplete);
    EXPECT_EQ(played.frames, recorded.frames);
    EXPECT_EQ(played.play_frames, recorded.play_frames);
    EXPECT_EQ(played.state.value, recorded.state.value) << "the game went differently";
    ResetGameState();
    std::filesystem::current_path(previous);
}

}  // namespace
