// Time and chance: the millisecond clock, waits that never end early, frame
// pacing in PresentScreen, and RandomUpTo's scaling and seeding.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <optional>
#include <random>
#include <ostream>
#include <string>

#include "platform/platform.h"
#include "platform/random.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// The expected values follow (draw * (n + 1)) >> 32, so n itself is a possible result. With draw
// 0x33333334 and n = 4 the product is 0x100000004, whose high half is 1.
struct ScaleCase {
    const char* name;
    std::uint32_t draw;
    int n;
    int expected;
};

// Test names already say which case; print just that.
void PrintTo(const ScaleCase& c, std::ostream* os) {
    *os << c.name;
}

class ScaleDrawTest : public testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleDrawTest, TakesTheHighBitsOfTheProduct) {
    EXPECT_EQ(platform::random::ScaleDraw(GetParam().draw, GetParam().n), GetParam().expected);
}

// The two cases around the halfway point pin the exact step: for n = 1, 0x80000000 gives 1 and the
// draw just below it gives 0.
INSTANTIATE_TEST_SUITE_P(Draws, ScaleDrawTest,
                         testing::Values(ScaleCase{"ZeroDrawGivesZero", 0, 4, 0},
                                         ScaleCase{"TopDrawGivesN", 0xFFFFFFFFu, 4, 4},
                                         ScaleCase{"NZeroAlwaysZero", 0xFFFFFFFFu, 0, 0},
                                         ScaleCase{"HalfwayOfTwo", 0x80000000u, 1, 1},
                                         ScaleCase{"JustBelowHalfway", 0x7FFFFFFFu, 1, 0},
                                         ScaleCase{"FifthOfFive", 0x33333334u, 4, 1},
                                         ScaleCase{"LargestN", 0xFFFFFFFFu, INT_MAX, INT_MAX},
                                         ScaleCase{"NegativeNRefused", 12345, -1, -1}),
                         [](const testing::TestParamInfo<ScaleCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(RandomUpTo, StaysInRangeAndCoversIt) {
    std::array<int, 5> counts{};
    for (int i = 0; i < 50000; ++i) {
        const int value = platform::RandomUpTo(4);
        // These range checks are fatal because the value indexes counts next.
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 4);
        ++counts[static_cast<std::size_t>(value)];
    }
    for (const int count : counts) {
        // 50000 draws over five values average 10000 each with a standard deviation of about 89,
        // so a margin of 1000 practically never fails by chance.
        EXPECT_GT(count, 9000);
        EXPECT_LT(count, 11000);
    }
    EXPECT_EQ(platform::RandomUpTo(0), 0);
    EXPECT_EQ(platform::RandomUpTo(-1), -1);
}

TEST(RandomUpTo, InitSeedsFromTheMillisecondCounter) {
    // The optional delays the start until the clock has been read once, so that the two readings
    // enclose the moment of seeding.
    std::optional<orvenhal_test::StartedPlatform> started;
    const int before = platform::ElapsedMilliseconds();
    started.emplace();
    const int after = platform::ElapsedMilliseconds();
    ASSERT_EQ(started->init_result(), 0);
    // With n = INT_MAX the draw is multiplied by 2^31, and the high half of that is the draw
    // shifted right by one. This must be the first draw after the start, because the search below
    // compares it with each generator's first output.
    const int drawn = platform::RandomUpTo(INT_MAX);  // the draw's top 31 bits
    started.reset();
    bool matched = false;
    // The exact seeding millisecond is unknown, so each one between the two readings is tried.
    for (int seed = before; seed <= after && !matched; ++seed) {
        std::mt19937 generator(static_cast<std::uint32_t>(seed));
        matched = static_cast<int>(generator() >> 1) == drawn;
    }
    EXPECT_TRUE(matched) << "no seed in [" << before << ", " << after << "] gives " << drawn;
}

TEST(ElapsedMilliseconds, IsA31BitCounterThatAdvances) {
    const int start = platform::ElapsedMilliseconds();
    EXPECT_GE(start, 0);
    platform::WaitMilliseconds(20);
    const int later = platform::ElapsedMilliseconds();
    // The mask keeps the difference right when the counter wraps: from 0x7FFFFFFE to 5 the
    // subtraction is negative, but its low 31 bits are 7.
    EXPECT_GE((later - start) & 0x7FFFFFFF, 20);
}

class WaitTest : public testing::TestWithParam<int> {};

// Correctness, not speed: the wait may run late, never early.
TEST_P(WaitTest, NeverReturnsEarly) {
    const int milliseconds = GetParam();
    // Waiting has to work before the platform is started as well as after.
    for (const bool with_window : {false, true}) {
        std::optional<orvenhal_test::StartedPlatform> started;
        if (with_window) started.emplace();
        for (int round = 0; round < 3; ++round) {
            const auto start = Clock::now();
            EXPECT_EQ(platform::WaitMilliseconds(milliseconds), 0);
            EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(milliseconds))
                << (with_window ? "with" : "without") << " a window";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Milliseconds, WaitTest, testing::Values(1, 2, 4, 5, 7, 13, 16, 20));

TEST(WaitMilliseconds, NothingToWaitForReturnsAtOnce) {
    EXPECT_EQ(platform::WaitMilliseconds(0), 0);
    EXPECT_EQ(platform::WaitMilliseconds(-5), 0);
    // INT_MIN has no positive counterpart in an int, so it would catch code that negates the
    // argument.
    EXPECT_EQ(platform::WaitMilliseconds(INT_MIN), 0);
}

// The dummy display's vsync does not block; PresentScreen must pace itself
// rather than let a title screen spin.
TEST(PresentScreen, PacesItselfWhereVsyncDoesNotBlock) {
    orvenhal_test::StartedPlatform started;
    ASSERT_EQ(started.init_result(), 0);
    // One frame is presented before timing begins, so the cost of the first one is not measured.
    platform::PresentScreen();
    const auto start = Clock::now();
    for (int frame = 0; frame < 10; ++frame) {
        platform::ClearScreen();
        ASSERT_EQ(platform::PresentScreen(), 0);
    }
    // Ten frames at 60 a second take 166 ms in whole numbers; 10 ms of slack leaves a minimum of
    // 156. There is no upper limit, so a slow machine still passes.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(10 * 1000 / 60 - 10));
}

}  // namespace
