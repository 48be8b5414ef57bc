// Burst patterns: the full append order of every kind, positions, and bursts
// appended one after another (appending while the play frame walks the list
// is checked by the fragment pass's tests).
#include <cmath>

#include "game_test_support.h"

namespace {

using Velocities = std::vector<std::pair<int, int>>;

// One burst kind and what it must append. The name becomes the test's suffix through the lambda at
// the end of the instantiation, so it has to be unique and a valid GoogleTest name.
struct BurstCase {
    const char* name;
    int kind;
    // Pairs of (vx, vy) in exact append order; an empty list means the burst must add nothing.
    Velocities expected;
};

class BurstTest : public GameTest, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(BurstTest, AppendsThePatternRingByRing) {
    const BurstCase& c = GetParam();
    Bullet_Graph = 42;
    AddBullet(1.0, 2.0);  // an existing fragment stays first and untouched
    // The centre's coordinates are exact in binary, so the positions can be compared with plain
    // equality. The target's own velocity (-1, 2) must not leak into the fragments: for kind 0 the
    // first one is expected at (-1, 0).
    const Object_Enemy enemy(Vec2{137.25, -3.5}, c.kind, 9, Vec2{-1.0, 2.0});

    enemy.Burst(Bullet_List);

    // One more than the pattern, for the fragment added beforehand. This has to be an ASSERT,
    // since the loop below indexes up to the last expected entry.
    ASSERT_EQ(Bullet_List.size(), c.expected.size() + 1);
    EXPECT_EQ(Bullet_List[0]->x, 1.0);
    EXPECT_EQ(Bullet_List[0]->vx, 0.0);
    for (std::size_t k = 0; k < c.expected.size(); ++k) {
        const Object_Bullet& b = *Bullet_List[k + 1];
        EXPECT_EQ(b.vx, c.expected[k].first) << "fragment " << k;
        EXPECT_EQ(b.vy, c.expected[k].second) << "fragment " << k;
        // The equality checks above accept -0.0 as 0, so a zero component made by negating or
        // scaling with a negative factor shows only in its sign bit.
        EXPECT_FALSE(std::signbit(b.vx) && b.vx == 0.0) << "negative zero at " << k;
        EXPECT_FALSE(std::signbit(b.vy) && b.vy == 0.0) << "negative zero at " << k;
        EXPECT_EQ(b.x, 137.25);
        EXPECT_EQ(b.y, -3.5);
        EXPECT_EQ(b.graph, 42);
    }
}

// Kinds 0 to 3 are four directions in three rings, the first ring's velocities times 1, 2 and 3:
// WideCross goes from (-2, -1) to (-6, -3). Kind 4 finishes all four patterns within a ring before
// the next, 16 fragments a ring and 48 in all, so its list is not the other four joined end to
// end. Kinds 5 and -1 lie just outside the range and must leave the list as it was.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BurstTest,
    ::testing::Values(
        BurstCase{"Plus",
                  0,
                  {{-1, 0},
                   {1, 0},
                   {0, -1},
                   {0, 1},
                   {-2, 0},
                   {2, 0},
                   {0, -2},
                   {0, 2},
                   {-3, 0},
                   {3, 0},
                   {0, -3},
                   {0, 3}}},
        BurstCase{"DiagonalCross",
                  1,
                  {{-1, -1},
                   {-1, 1},
                   {1, -1},
                   {1, 1},
                   {-2, -2},
                   {-2, 2},
                   {2, -2},
                   {2, 2},
                   {-3, -3},
                   {-3, 3},
                   {3, -3},
                   {3, 3}}},
        BurstCase{"WideCross",
                  2,
                  {{-2, -1},
                   {-2, 1},
                   {2, -1},
                   {2, 1},
                   {-4, -2},
                   {-4, 2},
                   {4, -2},
                   {4, 2},
                   {-6, -3},
                   {-6, 3},
                   {6, -3},
                   {6, 3}}},
        BurstCase{"TallCross",
                  3,
                  {{-1, -2},
                   {-1, 2},
                   {1, -2},
                   {1, 2},
                   {-2, -4},
                   {-2, 4},
                   {2, -4},
                   {2, 4},
                   {-3, -6},
                   {-3, 6},
                   {3, -6},
                   {3, 6}}},
        BurstCase{
            "AllFour", 4, {{-1, 0},  {1, 0},  {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1},
                           {-2, -1}, {-2, 1}, {2, -1}, {2, 1}, {-1, -2}, {-1, 2}, {1, -2}, {1, 2},
                           {-2, 0},  {2, 0},  {0, -2}, {0, 2}, {-2, -2}, {-2, 2}, {2, -2}, {2, 2},
                           {-4, -2}, {-4, 2}, {4, -2}, {4, 2}, {-2, -4}, {-2, 4}, {2, -4}, {2, 4},
                           {-3, 0},  {3, 0},  {0, -3}, {0, 3}, {-3, -3}, {-3, 3}, {3, -3}, {3, 3},
                           {-6, -3}, {-6, 3}, {6, -3}, {6, 3}, {-3, -6}, {-3, 6}, {3, -6}, {3, 6}}},
        BurstCase{"KindFiveAddsNothing", 5, {}}, BurstCase{"NegativeKindAddsNothing", -1, {}}),
    [](const ::testing::TestParamInfo<BurstCase>& info) { return info.param.name; });

class BurstListTest : public GameTest {};

TEST_F(BurstListTest, TwoBurstsAppendOneAfterTheOther) {
    const Object_Enemy first(Vec2{10, 10}, 0, 0, Vec2{0, 0});
    const Object_Enemy second(Vec2{20, 20}, 1, 0, Vec2{0, 0});
    first.Burst(Bullet_List);
    second.Burst(Bullet_List);
    // Twelve fragments from each burst: indices 0 to 11 belong to the first, 12 to 23 to the
    // second.
    ASSERT_EQ(Bullet_List.size(), 24u);
    EXPECT_EQ(Bullet_List[11]->x, 10.0);
    EXPECT_EQ(Bullet_List[12]->x, 20.0);
    // Kind 1 opens with (-1, -1) where kind 0 opens with (-1, 0), so vy tells that the second
    // burst began its own pattern at the first ring.
    EXPECT_EQ(Bullet_List[12]->vx, -1.0);
    EXPECT_EQ(Bullet_List[12]->vy, -1.0);
}

}  // namespace
