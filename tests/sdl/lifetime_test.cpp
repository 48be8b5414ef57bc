// Start-up, shut-down and the window's life: init and shutdown in any order,
// no display, closing the window, and holding still while it is inactive.
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/instance_guard.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/window_activity.h"
#include "test_support.h"

namespace {

using orvenhal_test::ScratchDir;
using orvenhal_test::StartedPlatform;

// As the game does: a colour computed while the program loads.
const unsigned int kWhiteAtLoad = platform::MakeColor(255, 255, 255);

// Sets (or, given nullptr, unsets) an environment variable for one scope,
// restoring the old value.
class ScopedEnv {
public:
    // Copies the old value into a string, because the pointer from getenv may stop being valid
    // once the variable is changed.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_old_ = true;
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // A variable that was not set before is removed again, not left behind as an empty one.
    ~ScopedEnv() {
        if (had_old_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Kept as a pointer and used again in the destructor, so the name must outlive the object. The
    // callers here pass string literals.
    const char* name_;
    // Tells a variable that was unset from one that was set but empty; old_ is an empty string in
    // both cases.
    bool had_old_ = false;
    std::string old_;
};

// Queues a window event addressed to the game's window. SDL copies the event, so the local may go
// out of scope, and SDL_PushEvent may be called from the helper threads below.
void PushWindowEvent(SDL_WindowEventID id) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = static_cast<Uint8>(id);
    event.window.windowID = SDL_GetWindowID(platform::sdl::CurrentWindow());
    SDL_PushEvent(&event);
}

TEST(MakeColor, PacksClampedComponentsAndAnswersBeforeInit) {
    // This value was computed during static initialisation, before main ran, so MakeColor cannot
    // depend on InitPlatform or on other objects set up at load time.
    EXPECT_EQ(kWhiteAtLoad, 0xFFFFFFu);
    EXPECT_EQ(platform::MakeColor(1, 2, 3), 0x010203u);
    // Components are clamped to 0..255 before packing: -5 becomes 00, 300 becomes FF and 128 is
    // 80, giving 0x00FF80. Without clamping, 300 would spill into the red byte.
    EXPECT_EQ(platform::MakeColor(-5, 300, 128), 0x00FF80u);
}

// Drawing and loading calls report -1 before init, while shutting down and pumping messages count
// as success. Relies on earlier tests in the same process having shut the platform down.
TEST(Lifetime, EverythingIsHarmlessBeforeInit) {
    EXPECT_EQ(platform::ShutdownPlatform(), 0);
    EXPECT_EQ(platform::ShutdownPlatform(), 0);
    EXPECT_EQ(platform::PumpMessages(), 0);  // no window yet
    EXPECT_EQ(platform::ClearScreen(), -1);
    EXPECT_EQ(platform::PresentScreen(), -1);
    EXPECT_EQ(platform::LoadImageFile("img/my.png", 0), -1);  // textures need the renderer
    EXPECT_EQ(platform::DrawText(0, 0, "A", kWhiteAtLoad, 0), -1);
    EXPECT_EQ(platform::TextWidth("A", 1, 0), -1);
    EXPECT_EQ(platform::LoadSound(ORVENHAL_SDL_FIXTURES "/beep.mp3", 3, -1), -1);
    char keys[256];
    // Filled with 7 to show that ReadKeyboard clears the array even when it fails, so a caller
    // that ignores the result sees no keys held.
    std::fill(std::begin(keys), std::end(keys), 7);
    EXPECT_EQ(platform::ReadKeyboard(keys), -1);
    EXPECT_EQ(std::count(std::begin(keys), std::end(keys), 0), 256);
    EXPECT_EQ(platform::ReadMouseButtons(), 0);
    EXPECT_GE(platform::RandomUpTo(10), 0);
}

// Runs two complete lives of the platform in one process, to show that nothing from the first
// leaks into the second.
TEST(Lifetime, InitsAndShutsDownRepeatedlyInOneProcess) {
    ScratchDir dir;
    orvenhal_test::WritePng(dir.File("a.png"), 8, 8, [](int, int) { return 0xFF00FF00u; });
    // Declared outside the block so the handle can be tried again after the platform that issued
    // it is gone.
    int first_handle = -1;
    {
        StartedPlatform started;
        ASSERT_EQ(started.init_result(), 0);
        ASSERT_NE(platform::sdl::CurrentWindow(), nullptr);
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(platform::sdl::CurrentWindow(), &width, &height);
        EXPECT_EQ(width, 640);
        EXPECT_EQ(height, 480);
        // Resizable: the picture is scaled to the window.
        EXPECT_NE(SDL_GetWindowFlags(platform::sdl::CurrentWindow()) & SDL_WINDOW_RESIZABLE, 0u);
        EXPECT_EQ(platform::SelectBackBuffer(-2), 0);
        first_handle = platform::LoadImageFile(dir.File("a.png").c_str(), 0);
        EXPECT_GE(first_handle, 0);
        EXPECT_EQ(platform::PumpMessages(), 0);
    }
    // The end of the block destroyed StartedPlatform, which shuts the platform down; the checks
    // from here on look at what is left.
    EXPECT_EQ(platform::sdl::CurrentWindow(), nullptr);
    // A handle from the earlier life must be refused, not looked up in freed memory.
    EXPECT_EQ(platform::GetImageSize(first_handle, nullptr, nullptr), -1);  // freed with the rest
    EXPECT_EQ(platform::ShutdownPlatform(), 0);                             // twice is harmless
    {
        StartedPlatform again;
        ASSERT_EQ(again.init_result(), 0);
        // The table of images was emptied by the shutdown, so the first load gets handle 0 again.
        EXPECT_EQ(platform::LoadImageFile(dir.File("a.png").c_str(), 0), 0);  // handles start over
        EXPECT_EQ(platform::ClearScreen(), 0);
        EXPECT_EQ(platform::PresentScreen(), 0);
    }
}

TEST(Lifetime, TheWindowTakesTheStoredCaption) {
    platform::ChangeWindowMode(true);
    platform::EnableLogFile(0);
    StartedPlatform started;
    ASSERT_EQ(started.init_result(), 0);
    const std::string title = SDL_GetWindowTitle(platform::sdl::CurrentWindow());
    // rfind with position 0 can match only at the start, so this checks for a prefix. The rest of
    // the caption varies.
    EXPECT_EQ(title.rfind("orvenhal-test-", 0), 0u) << title;
    // ChangeWindowMode was called before the start, so the window must open in windowed mode from
    // the beginning.
    EXPECT_EQ(SDL_GetWindowFlags(platform::sdl::CurrentWindow()) & SDL_WINDOW_FULLSCREEN, 0u);
}

// How a machine can be without a display: a video driver named that does not
// exist, or no driver named and no display to reach (SDL would then fall back
// to a driver whose windows nobody sees).
struct NoDisplayCase {
    const char* name;
    const char* video_driver;  // nullptr: not set
};

class NoDisplayTest : public testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplayTest, FailsWithOneLineAndOpensNothing) {
    const std::string caption = orvenhal_test::UniqueCaption();
    {
        // The three overrides last until the end of this block. Both display variables are removed
        // in either case, so a developer's own desktop cannot let the start succeed.
        ScopedEnv driver("SDL_VIDEODRIVER", GetParam().video_driver);
        ScopedEnv x11("DISPLAY", nullptr);
        ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
        platform::SetWindowTitle(caption.c_str());
        // Capturing begins right before InitPlatform and ends right after it, so the text holds
        // what that call printed.
        testing::internal::CaptureStderr();
        EXPECT_EQ(platform::InitPlatform(), -1);
        const std::string said = testing::internal::GetCapturedStderr();
        // One line of ours; libraries SDL probes (libwayland) may add their own.
        EXPECT_NE(said.find("orvenhal: cannot open a window"), std::string::npos) << said;
        int ours = 0;
        for (std::size_t at = said.find("orvenhal:"); at != std::string::npos;
             at = said.find("orvenhal:", at + 1)) {
            // Searching on from at + 1 steps past the match just found, so each message is counted
            // once and the loop ends.
            ++ours;
        }
        EXPECT_EQ(ours, 1) << said;
    }
    // A failed start must also undo the SDL video subsystem, not just report an error.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    // With no window there is nothing to close, so this answers 0 just as it does before the first
    // init.
    EXPECT_EQ(platform::PumpMessages(), 0);
    // The guard went with the failed start: the same caption can start now.
    platform::sdl::InstanceGuard guard;
    // Would give kHeldElsewhere if the failed start still held the name, even though both are in
    // the same process.
    EXPECT_EQ(guard.Acquire(caption), platform::sdl::InstanceGuard::Result::kAcquired);
    EXPECT_EQ(platform::ShutdownPlatform(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lifetime, NoDisplayTest,
                         testing::Values(NoDisplayCase{"UnknownDriver", "no-such-driver"},
                                         NoDisplayCase{"NoDisplayReachable", nullptr}),
                         [](const testing::TestParamInfo<NoDisplayCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(PumpMessages, ReportsTheClosedWindowFromThenOn) {
    StartedPlatform started;
    ASSERT_EQ(started.init_result(), 0);
    EXPECT_EQ(platform::PumpMessages(), 0);
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    EXPECT_EQ(platform::PumpMessages(), -1);
    // No new event is queued before this call: the closed state is remembered, so a caller that
    // misses the first -1 gets it again.
    EXPECT_EQ(platform::PumpMessages(), -1);
}

TEST(PumpMessages, ScriptedRunsCloseAfterTheGivenFrameCount) {
    // Declared before the platform, so it is set before the start and restored only after the
    // shutdown, as locals are destroyed in reverse order.
    ScopedEnv frames("ORVENHAL_EXIT_AFTER_FRAMES", "2");
    StartedPlatform started;
    ASSERT_EQ(started.init_result(), 0);
    EXPECT_EQ(platform::PresentScreen(), 0);
    // One of the two frames has been presented, so the run goes on; the second PresentScreen
    // reaches the limit and the next PumpMessages answers -1.
    EXPECT_EQ(platform::PumpMessages(), 0);
    EXPECT_EQ(platform::PresentScreen(), 0);
    EXPECT_EQ(platform::PumpMessages(), -1);
}

TEST(PumpMessages, NoOrBadFrameCountNeverCloses) {
    // Covers zero, a negative number, trailing text and a number too large for 64 bits. Each means
    // no limit: taking 0 as a real limit, for example, would close the window at once.
    for (const char* value : {"", "0", "-3", "12x", "99999999999999999999"}) {
        ScopedEnv frames("ORVENHAL_EXIT_AFTER_FRAMES", value);
        // A new platform for each value, so a window closed by one value could not affect the
        // next.
        StartedPlatform started;
        ASSERT_EQ(started.init_result(), 0);
        for (int k = 0; k < 3; ++k) platform::PresentScreen();
        EXPECT_EQ(platform::PumpMessages(), 0) << "value '" << value << "'";
    }
}

TEST(PumpMessages, SdlQuitClosesToo) {
    StartedPlatform started;
    ASSERT_EQ(started.init_result(), 0);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    // SDL_QUIT names no window, unlike the close event, but must have the same effect.
    EXPECT_EQ(platform::PumpMessages(), -1);
}

// Loses focus with a sound playing and checks both that PumpMessages waits and that the sound is
// paused for just that long. A second thread looks at the mixer during the wait and then gives the
// focus back.
TEST(PumpMessages, HoldsStillWithSoundPausedUntilFocusReturns) {
    StartedPlatform started;
    ASSERT_EQ(started.init_result(), 0);
    const int sound = platform::LoadSound(ORVENHAL_SDL_FIXTURES "/beep.mp3", 1, -1);
    ASSERT_GE(sound, 0);
    ASSERT_EQ(platform::PlaySound(sound, 3, 1), 0);

    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    // Written by the helper thread and read by the test, hence atomic. The start value of -1 is no
    // possible channel count, so it shows if the thread never stored one.
    std::atomic<int> paused_meanwhile{-1};
    std::thread focus_back([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Mix_Paused(-1) counts the paused channels. It has to be read before the focus event is
        // pushed, since after that the sound may already be running again.
        paused_meanwhile = Mix_Paused(-1);
        PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    });
    const auto start = std::chrono::steady_clock::now();
    const int result = platform::PumpMessages();
    const auto waited = std::chrono::steady_clock::now() - start;
    // Joined before the checks, so the stored count is final and no joinable thread is left if one
    // of them fails.
    focus_back.join();

    EXPECT_EQ(result, 0);
    // Less than the 300 ms sleep, because the thread may start sleeping a little before the clock
    // is read.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_EQ(paused_meanwhile, 1);
    EXPECT_EQ(Mix_Paused(-1), 0);
    // Mix_Playing also counts paused channels, so it needs the check above it: together they show
    // the sound is still there and running again, neither stopped nor restarted on a second
    // channel.
    EXPECT_EQ(Mix_Playing(-1), 1);
}

// The window never comes back here. The wait must still look at events, or a minimised game could
// not be ended.
TEST(PumpMessages, QuitWhileMinimisedEndsTheWait) {
    StartedPlatform started;
    ASSERT_EQ(started.init_result(), 0);
    PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    std::thread quit_later([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    EXPECT_EQ(platform::PumpMessages(), -1);
    quit_later.join();
}

// --- The activity state machine on its own --------------------------------

struct ActivityCase {
    const char* name;
    // Both kinds fit one list because SDL_QUIT is 256 while window event ids are stored in a
    // Uint8, so no id can equal it.
    std::vector<Uint32> events;  // SDL_QUIT, or a window event id
    // The state expected after the last event; the steps in between are not checked.
    bool waiting;
    bool closed;
};

// Test names already say which case; print just that.
void PrintTo(const ActivityCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowActivityTest : public testing::TestWithParam<ActivityCase> {};

// Feeds hand-made events straight to WindowActivity, with no window and no SDL start, so the rules
// can be tested without timing or threads.
TEST_P(WindowActivityTest, FollowsTheEvents) {
    platform::sdl::WindowActivity activity;
    for (const Uint32 id : GetParam().events) {
        SDL_Event event{};
        // A quit is an event type of its own, while the other values go into the event field of an
        // SDL_WINDOWEVENT.
        if (id == SDL_QUIT) {
            event.type = SDL_QUIT;
        } else {
            event.type = SDL_WINDOWEVENT;
            event.window.event = static_cast<Uint8>(id);
        }
        activity.Apply(event);
    }
    EXPECT_EQ(activity.waiting(), GetParam().waiting);
    EXPECT_EQ(activity.closed, GetParam().closed);
}

// Focus, minimising and hiding are separate reasons to wait, and each is cleared by its own event.
// In RestoredButUnfocused the restore undoes the minimising but focus is still missing, so waiting
// stays true until FOCUS_GAINED arrives, as the next row shows. Closing overrides them all: after
// FOCUS_LOST and SDL_QUIT waiting is false, so a wait can end, and later focus does not reopen the
// window.
INSTANTIATE_TEST_SUITE_P(
    Events, WindowActivityTest,
    testing::Values(
        ActivityCase{"StartsActive", {}, false, false},
        ActivityCase{"ShownWithoutFocusStaysActive", {SDL_WINDOWEVENT_SHOWN}, false, false},
        ActivityCase{"FocusLost", {SDL_WINDOWEVENT_FOCUS_LOST}, true, false},
        ActivityCase{
            "FocusBack", {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED}, false, false},
        ActivityCase{"Minimised", {SDL_WINDOWEVENT_MINIMIZED}, true, false},
        ActivityCase{
            "RestoredButUnfocused",
            {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED},
            true,
            false},
        ActivityCase{"RestoredAndFocused",
                     {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MINIMIZED,
                      SDL_WINDOWEVENT_RESTORED, SDL_WINDOWEVENT_FOCUS_GAINED},
                     false,
                     false},
        // A browser tab put out of sight is hidden, not minimised.
        ActivityCase{"Hidden", {SDL_WINDOWEVENT_HIDDEN}, true, false},
        ActivityCase{
            "HiddenThenShown", {SDL_WINDOWEVENT_HIDDEN, SDL_WINDOWEVENT_SHOWN}, false, false},
        ActivityCase{"ShownButUnfocused",
                     {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_HIDDEN, SDL_WINDOWEVENT_SHOWN},
                     true,
                     false},
        ActivityCase{"ClosedWhileUnfocusedStopsWaiting",
                     {SDL_WINDOWEVENT_FOCUS_LOST, SDL_QUIT},
                     false,
                     true},
        ActivityCase{"CloseEventCloses", {SDL_WINDOWEVENT_CLOSE}, false, true},
        ActivityCase{"ClosedStaysClosed", {SDL_QUIT, SDL_WINDOWEVENT_FOCUS_GAINED}, false, true}),
    [](const testing::TestParamInfo<ActivityCase>& info) { return std::string(info.param.name); });

}  // namespace
