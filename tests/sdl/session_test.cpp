// What the entry point may set up around the game: an input filter that the
// backend consults at every frame, at seeding and at every input read, and
// headless running (no window, no sound, a clock that moves only when waited
// on), as recording, playback and verifying use them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/random.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/session.h"
#include "test_support.h"

namespace {

// Answers every read with fixed values and notes what the backend passed.
class FixedInput final : public platform::InputFilter {
public:
    bool BeginFrame(bool window_open) override {
        ++frames;
        saw_open = window_open;
        return frames <= frames_allowed;
    }
    std::uint32_t Seed(std::uint32_t live) override {
        live_seed = live;
        ++seeds;
        return 1234;
    }
    void Keyboard(char keys[256]) override {
        for (int k = 0; k < 256; ++k) keys[k] = k == 32 ? 1 : 0;
    }
    int MouseButtons(int) override { return 5; }
    void MousePosition(int* x, int* y) override {
        *x = -7;
        *y = 999;
    }

    int frames = 0;
    int frames_allowed = 1000;
    bool saw_open = false;
    int seeds = 0;
    std::uint32_t live_seed = 0;
};

class SessionTest : public testing::Test {
protected:
    void TearDown() override {
        platform::ShutdownPlatform();
        platform::SetInputFilter(nullptr);
        platform::SetHeadless(false);
    }
};

TEST_F(SessionTest, TheGameReadsWhatTheFilterGives) {
    FixedInput filter;
    platform::SetInputFilter(&filter);
    platform::SetWindowTitle(orvenhal_test::UniqueCaption().c_str());
    ASSERT_EQ(platform::InitPlatform(), 0);
    EXPECT_EQ(filter.seeds, 1);

    EXPECT_EQ(platform::PumpMessages(), 0);
    EXPECT_TRUE(filter.saw_open);
    char keys[256];
    platform::ReadKeyboard(keys);
    for (int k = 0; k < 256; ++k) EXPECT_EQ(keys[k], k == 32 ? 1 : 0) << "key " << k;
    EXPECT_EQ(platform::ReadMouseButtons(), 5);
    int x = 0;
    int y = 0;
    platform::ReadMousePosition(&x, &y);
    EXPECT_EQ(x, -7);
    EXPECT_EQ(y, 999);

    // The generator runs from the filter's seed.
    std::mt19937 expected(1234);
    for (int n = 0; n < 20; ++n) {
        EXPECT_EQ(platform::RandomUpTo(480),
                  platform::random::ScaleDraw(static_cast<std::uint32_t>(expected()), 480));
    }

    // A filter that lets no more frames go ahead closes the session.
    filter.frames_allowed = filter.frames;
    EXPECT_EQ(platform::PumpMessages(), -1);
}

TEST_F(SessionTest, HeadlessOpensNothingAndTimeStandsStillUntilWaitedOn) {
    FixedInput filter;
    platform::SetInputFilter(&filter);
    platform::SetHeadless(true);
    // Before InitPlatform too, the frame goes through the filter.
    EXPECT_EQ(platform::PumpMessages(), 0);
    EXPECT_EQ(filter.frames, 1);
    platform::SetWindowTitle(orvenhal_test::UniqueCaption().c_str());
    ASSERT_EQ(platform::InitPlatform(), 0);
    EXPECT_EQ(platform::sdl::CurrentWindow(), nullptr);
    EXPECT_EQ(filter.seeds, 1);

    const int start = platform::ElapsedMilliseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(platform::ElapsedMilliseconds(), start);
    platform::WaitMilliseconds(16);
    EXPECT_EQ(platform::ElapsedMilliseconds(), start + 16);

    orvenhal_test::ScratchDir scratch;
    const std::string picture = scratch.File("dot.png");
    orvenhal_test::WritePng(picture, 4, 4, [](int, int) { return 0xFFFFFFFFu; });
    EXPECT_EQ(platform::LoadImageFile(picture.c_str(), 0), -1);
    EXPECT_EQ(platform::LoadSound(ORVENHAL_SDL_FIXTURES "/beep.mp3", 3, -1), -1);
    EXPECT_EQ(platform::ClearScreen(), -1);
    EXPECT_EQ(platform::PresentScreen(), -1);
    EXPECT_EQ(platform::DrawText(0, 0, "Score:0", 0xFFFFFF, 0), -1);

    EXPECT_EQ(platform::PumpMessages(), 0);
    EXPECT_EQ(platform::ReadMouseButtons(), 5);
    filter.frames_allowed = filter.frames;
    EXPECT_EQ(platform::PumpMessages(), -1);
}

}  // namespace
