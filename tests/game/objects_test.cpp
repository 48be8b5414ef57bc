// The game objects: the player's steering and clamp, the strict play-area
// bounds of targets and fragments, and the lists' removal while walking.
#include "play/objects.h"

#include "game_test_support.h"
#include "platform/platform.h"

namespace {

// Checks the objects one Move at a time, then MoveAndRemove over whole lists. Move steps an object
// and returns whether it has left its bounds; the player is clamped instead, and its Move is
// expected to return false. MoveAndRemove has to act on that answer, dropping the leavers and
// keeping the others in order. The objects are built locally in each test, not in the shared
// lists.
constexpr int kW = platform::kKeyW, kA = platform::kKeyA, kS = platform::kKeyS,
              kD = platform::kKeyD;
constexpr int kUp = platform::kKeyUp, kLeft = platform::kKeyLeft, kRight = platform::kKeyRight,
              kDown = platform::kKeyDown;

struct SteerCase {
    const char* name;
    Vec2 from;
    std::vector<int> held;
    Vec2 to;
};

class PlayerMoveTest : public ::testing::TestWithParam<SteerCase> {};

TEST_P(PlayerMoveTest, MovesFourPixelsPerAxisAndStaysInTheWindow) {
    const SteerCase& c = GetParam();
    Object_My player(c.from, 7);
    // Indexed by key code, with zero meaning not held, so a case lists just the keys that are
    // down.
    char keys[256] = {};
    for (int key : c.held) keys[key] = 1;

    // False even when the clamp acts: the player is not reported as leaving.
    EXPECT_FALSE(player.Move(keys));

    EXPECT_EQ(player.x, c.to.x);
    EXPECT_EQ(player.y, c.to.y);
    EXPECT_EQ(player.graph, 7);
}

// A letter and its arrow count as one key: W, Up and Down together give -4 + 4, so y stays 240. A
// diagonal moves the full 4 on both axes. The clamp comes after the step: y 3.5 - 4 = -0.5 becomes
// 0, while x keeps its fraction, 100.25. The window's far edges, 640 and 480, are themselves
// allowed positions.
INSTANTIATE_TEST_SUITE_P(
    Keys, PlayerMoveTest,
    ::testing::Values(SteerCase{"Nothing", {100, 240}, {}, {100, 240}},
                      SteerCase{"EachLetter", {100, 240}, {kD}, {104, 240}},
                      SteerCase{"Arrows", {100, 240}, {kUp, kLeft}, {96, 236}},
                      SteerCase{"DiagonalNotNormalised", {100, 240}, {kS, kRight}, {104, 244}},
                      SteerCase{"OppositeLettersCancel", {100, 240}, {kA, kD, kW, kS}, {100, 240}},
                      SteerCase{"LetterAndArrowMoveOnce", {100, 240}, {kW, kUp, kDown}, {100, 240}},
                      SteerCase{"LetterAndSameArrow", {100, 240}, {kA, kLeft}, {96, 240}},
                      SteerCase{"ClampLeft", {2, 100}, {kA}, {0, 100}},
                      SteerCase{"ClampBottomRight", {640, 480}, {kD, kS}, {640, 480}},
                      SteerCase{"ClampTopLeft", {0, 0}, {kLeft, kUp}, {0, 0}},
                      SteerCase{"ReachRightEdge", {638, 100}, {kRight}, {640, 100}},
                      SteerCase{"FractionsKept", {100.25, 3.5}, {kW}, {100.25, 0}}),
    [](const ::testing::TestParamInfo<SteerCase>& info) { return info.param.name; });

// With no key array there is no step, but a position already outside is still pulled back in.
TEST(PlayerMove, NullKeysOnlyClamp) {
    Object_My player(Vec2{-3.0, 500.0}, 0);
    EXPECT_FALSE(player.Move(nullptr));
    EXPECT_EQ(player.x, 0.0);
    EXPECT_EQ(player.y, 480.0);
}

struct BoundCase {
    const char* name;
    bool enemy;  // a target, else a fragment
    Vec2 start;
    Vec2 velocity;
    bool leaves;
};

// The cases pin the bounds by their last allowed position and the first one beyond it.
class BoundsTest : public ::testing::TestWithParam<BoundCase> {};

TEST_P(BoundsTest, MovesFirstThenTestsStrictly) {
    const BoundCase& c = GetParam();
    bool left;
    Vec2 end;
    if (c.enemy) {
        Object_Enemy e(c.start, 3, 9, c.velocity);
        left = e.Move(nullptr);
        end = {e.x, e.y};
    } else {
        Object_Bullet b(c.start, 9, c.velocity);
        left = b.Move(nullptr);
        end = {b.x, b.y};
    }
    // The answer depends on the position after the step, so an object that starts outside and
    // comes back in stays.
    EXPECT_EQ(left, c.leaves);
    // Leaving does not clamp or undo the step. Exact comparison works because the fractions used
    // are halves, which a double holds exactly.
    EXPECT_EQ(end.x, c.start.x + c.velocity.x);
    EXPECT_EQ(end.y, c.start.y + c.velocity.y);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, BoundsTest,
    ::testing::Values(BoundCase{"BulletOnLeftBound", false, {-7, 100}, {-1, 0}, false},
                      BoundCase{"BulletOnRightBound", false, {646, 100}, {2, 0}, false},
                      BoundCase{"BulletOnTopBound", false, {100, -5}, {0, -3}, false},
                      BoundCase{"BulletOnBottomBound", false, {100, 487}, {0, 1}, false},
                      BoundCase{"BulletPastRight", false, {647.5, 100}, {1, 0}, true},
                      BoundCase{"BulletPastTop", false, {100, -7.5}, {0, -1}, true},
                      BoundCase{"BulletBackInside", false, {-9, 100}, {2, 0}, false},
                      BoundCase{"EnemyStillAtSpawn", true, {656, 300}, {0, 0}, false},
                      BoundCase{"EnemyOnBottomBound", true, {656, 492}, {0, 4}, false},
                      BoundCase{"EnemyPastBottom", true, {656, 493}, {0, 4}, true},
                      BoundCase{"EnemyPastLeft", true, {-15, 100}, {-1.5, 0}, true},
                      BoundCase{"EnemyOnLeftBound", true, {-14, 100}, {-2, 0}, false}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return info.param.name; });

TEST(ObjectLists, RemovalWhileWalkingMovesEachOnceAndKeepsOrder) {
    // Fragments 0, 2 and 4 leave; the rest stay in order.
    std::vector<std::shared_ptr<Object_Bullet>> list;
    for (int k = 0; k < 6; ++k) {
        // Even ones go from 647 to 649, past 648, and leave. Odd ones go from 100 + k to 102 + k.
        const double x = k % 2 == 0 ? 647.0 : 100.0 + k;
        list.push_back(std::make_shared<Object_Bullet>(Vec2{x, 50.0}, k, Vec2{2.0, 0.0}));
    }
    // A weak pointer does not keep the object alive, so it shows whether the list held the last
    // reference.
    std::weak_ptr<Object_Bullet> removed = list[2];

    MoveAndRemove(list);

    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->graph, 1);
    EXPECT_EQ(list[1]->graph, 3);
    EXPECT_EQ(list[2]->graph, 5);
    // Each moved exactly once.
    EXPECT_EQ(list[0]->x, 103.0);
    // 105 + 2. A second step would give 109, and a skipped element would still be at 105.
    EXPECT_EQ(list[2]->x, 107.0);
    // A removed object is released.
    EXPECT_TRUE(removed.expired());
}

TEST(ObjectLists, RemovingTheLastAndAllElements) {
    std::vector<std::shared_ptr<Object_Enemy>> list;
    list.push_back(std::make_shared<Object_Enemy>(Vec2{100, 100}, 0, 0, Vec2{0, 0}));
    // 496 + 1 = 497 is past the bottom bound, so the last element goes and the walk must end
    // cleanly there.
    list.push_back(std::make_shared<Object_Enemy>(Vec2{100, 496}, 1, 0, Vec2{0, 1}));
    MoveAndRemove(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->kind, 0);

    // 100 - 200 = -100 is past the left bound, which empties the list.
    list[0]->vx = -200.0;
    MoveAndRemove(list);
    EXPECT_TRUE(list.empty());
}

}  // namespace
