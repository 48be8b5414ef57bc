// RandomUpTo on the scripted platform: the shared generator's draws, scripted
// values ahead of them, and -1 for a negative bound whichever answers.
#include <cstdint>
#include <random>
#include <vector>

#include "game_test_support.h"
#include "platform/platform.h"
#include "platform/random.h"

namespace {

class RandomTest : public GameTest {};

TEST_F(RandomTest, ANegativeBoundIsMinusOneAndTakesNoDrawOrScriptedValue) {
    struct Case {
        const char* name;
        std::vector<int> scripted;
    };
    for (const Case& c : {Case{"Drawn", {}}, Case{"Scripted", {7, 9}}}) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        fake::Get().random_values = {c.scripted.begin(), c.scripted.end()};
        ASSERT_EQ(platform::InitPlatform(), 0);
        std::vector<int> with_negative;
        EXPECT_EQ(platform::RandomUpTo(-1), -1);
        EXPECT_EQ(platform::RandomUpTo(-2147483647 - 1), -1);
        for (int k = 0; k < 4; ++k) with_negative.push_back(platform::RandomUpTo(1000));

        fake::Reset();
        fake::Get().random_values = {c.scripted.begin(), c.scripted.end()};
        ASSERT_EQ(platform::InitPlatform(), 0);
        std::vector<int> without;
        for (int k = 0; k < 4; ++k) without.push_back(platform::RandomUpTo(1000));

        EXPECT_EQ(with_negative, without);
    }
}

// Every backend draws from the one generator: a seed gives the draws its
// scaling of an MT19937 gives.
TEST_F(RandomTest, DrawsAreTheSharedGeneratorsScaled) {
    fake::Get().random_seed = 20261217u;
    ASSERT_EQ(platform::InitPlatform(), 0);
    std::mt19937 expected(20261217u);
    for (const int n : {0, 1, 4, 479, 640, 2147483647}) {
        EXPECT_EQ(platform::RandomUpTo(n),
                  platform::random::ScaleDraw(static_cast<std::uint32_t>(expected()), n))
            << n;
    }
}

}  // namespace
