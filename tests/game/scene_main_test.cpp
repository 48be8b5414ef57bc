// The play frame: its order, the reach tests, chains and deaths, clicks,
// spawning and pacing, all observed through the fake platform.
#include "play/scene_main.h"

#include <cmath>
#include <limits>
#include <memory>

#include "game_test_support.h"
#include "screens/scene_score.h"

namespace {

using Names = std::vector<std::string>;

// Drives single frames of play and checks what each leaves in the object lists, the score, the
// shared state and the fake platform's log. The fixture puts a player in a loaded game with no
// spawning due; a test then places targets and fragments, sets the input, clock or random values,
// and calls Frame. Positions are chosen so that one rule decides the result, and the order of
// steps is read from the log or from which objects have already moved. Tables of cases cover the
// limits of reach, clicks, spawning and pacing.
class SceneMainTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        InstallLoadedState();
        PlacePlayer(100.0, 240.0);
        // Waves come at multiples of 60, so starting from 1 leaves 59 quiet frames.
        scene_.frame_count = 1;  // no spawning unless a test asks for it
    }
    // Runs one frame; keeps the result screen if the player died.
    Scene_Base* Frame() {
        Scene_Base* next = scene_.Update();
        // Update returns the scene itself while play goes on. That one is a member of the fixture
        // and must not be handed to result_, which deletes what it holds.
        if (next != &scene_) result_.reset(next);
        return next;
    }
    // Null both when the player has not died and when the next scene is of another type, so one
    // null check covers the two.
    Scene_Score* Result() { return dynamic_cast<Scene_Score*>(result_.get()); }
    // Nothing here releases the button afterwards: a test that runs several frames and wants it up
    // must call Press(0).
    void Press(int buttons, int x = 0, int y = 0) {
        fake::Get().input.buttons = buttons;
        fake::Get().input.mouse_x = x;
        fake::Get().input.mouse_y = y;
    }

    Scene_Main scene_;
    std::unique_ptr<Scene_Base> result_;
};

TEST_F(SceneMainTest, AFrameRunsItsStepsInOrder) {
    scene_.frame_count = 0;
    AddEnemy(300.0, 200.0, 1);
    AddBullet(50.0, 60.0, 1.0, 0.0);
    fake::Get().clock_readings = {100, 105};
    // One target's draws: kind 3, vx = -100/100 = -1, vy = (500 - 400)/100 = 1, y = 20.
    fake::Get().random_values = {3, 100, 500, 20};
    fake::Get().input.keys[32] = 1;  // D
    // The middle button destroys nothing but must still be stored in Prev_Mouse.
    Press(4, 7, 8);

    ASSERT_EQ(Frame(), &scene_);

    EXPECT_EQ(
        fake::Get().log,
        (Names{"ElapsedMilliseconds()", "ReadKeyboard()", "ReadMouseButtons()",
               "ReadMousePosition()", "ClearScreen()", "DrawTextFormatted(0,0,16777215,Score:0)",
               "DrawImageCentered(100,240,1,0,0,1,0)", "DrawImageCentered(300,200,1,0,11,1,0)",
               "DrawImageCentered(50,60,1,0,1,1,0)", "PresentScreen()", "RandomUpTo(4)",
               "RandomUpTo(400)", "RandomUpTo(800)", "RandomUpTo(480)", "ElapsedMilliseconds()",
               "WaitMilliseconds(11)"}));
    // Drawn at 100 but now at 104: the player moves after the drawing. The fragment does too,
    // drawn at 50 and now at 51.
    EXPECT_EQ(Player->x, 104.0);
    EXPECT_EQ(Bullet_List[0]->x, 51.0);
    ASSERT_EQ(Enemy_List.size(), 2u);
    EXPECT_EQ(Enemy_List[1]->kind, 3);
    EXPECT_EQ(Enemy_List[1]->graph, 13);
    // Still 656 although vx is -1, so a new target is not moved in the frame that spawns it.
    EXPECT_EQ(Enemy_List[1]->x, 656.0);
    EXPECT_EQ(Enemy_List[1]->y, 20.0);
    EXPECT_EQ(Enemy_List[1]->vx, -1.0);
    EXPECT_EQ(Enemy_List[1]->vy, 1.0);
    EXPECT_EQ(Prev_Mouse, 4);
    EXPECT_EQ(scene_.frame_count, 1);
}

TEST_F(SceneMainTest, PositionsAreTruncatedTowardZeroForDrawing) {
    Player->x = -0.0;
    Player->y = 3.9;
    // Rounding down would give -1 here, and -2 for the fragment's -1.5; truncation gives 0 and -1.
    AddEnemy(-0.7, 479.99);
    AddBullet(-1.5, 2.5);

    Frame();

    EXPECT_EQ(fake::CallsStartingWith("DrawImageCentered"),
              (Names{"DrawImageCentered(0,3,1,0,0,1,0)", "DrawImageCentered(0,479,1,0,10,1,0)",
                     "DrawImageCentered(-1,2,1,0,1,1,0)"}));
}

// The three distance tests of a frame: fragment to player, fragment to target, and cursor to
// target.
enum class Reach { Death, Chain, Click };

// The offset runs from the centre of the player or target to the fragment or cursor.
struct ReachCase {
    const char* name;
    Reach test;
    double dx;
    double dy;
    bool hit;
};

class ReachTest : public SceneMainTest, public ::testing::WithParamInterface<ReachCase> {};

// In the chain and click cases the player stays at (100, 240), far from the fragments, so a death
// cannot end the frame before the score is checked.
TEST_P(ReachTest, SquaredDistanceAgainstTheBoundWithEqualityAHit) {
    const ReachCase& c = GetParam();
    switch (c.test) {
        case Reach::Death:
            PlacePlayer(300.0, 300.0);
            AddBullet(300.0 + c.dx, 300.0 + c.dy);
            break;
        case Reach::Chain:
            AddEnemy(400.0, 300.0);
            AddBullet(400.0 + c.dx, 300.0 + c.dy);
            break;
        case Reach::Click:
            AddEnemy(400.0, 300.0);
            // The cursor has whole pixels, so click cases need whole offsets. NaN must not be used
            // here: converting it to int is undefined.
            Press(1, static_cast<int>(400.0 + c.dx), static_cast<int>(300.0 + c.dy));
            break;
    }

    Scene_Base* next = Frame();

    if (c.test == Reach::Death) {
        EXPECT_EQ(next != &scene_, c.hit);
    } else {
        EXPECT_EQ(scene_.score, c.hit ? 1 : 0);
        EXPECT_EQ(Enemy_List.empty(), c.hit);
    }
}

// Every ordered comparison with NaN is false, so a test written as distance within bound rejects
// it, while one written as not beyond the bound would accept it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Squared distances against the bounds. Death: 1 + 1 = 2 and 1.96 hit, 2.25 misses. Chain: 1 hits,
// a little over 1 misses. Click: 16 * 16 = 256 and 121 + 121 = 242 hit, 144 + 121 = 265 and 289
// miss.
INSTANTIATE_TEST_SUITE_P(
    Bounds, ReachTest,
    ::testing::Values(ReachCase{"DeathOnePixelBothAxes", Reach::Death, 1.0, -1.0, true},
                      ReachCase{"DeathJustInside", Reach::Death, 1.4, 0.0, true},
                      ReachCase{"DeathJustOutside", Reach::Death, 0.0, 1.5, false},
                      ReachCase{"DeathNaNNeverHits", Reach::Death, kNaN, 0.0, false},
                      ReachCase{"ChainExactlyOnePixel", Reach::Chain, 0.0, 1.0, true},
                      ReachCase{"ChainInside", Reach::Chain, -0.5, 0.5, true},
                      ReachCase{"ChainJustOutside", Reach::Chain, 1.0000001, 0.0, false},
                      ReachCase{"ChainNaNNeverHits", Reach::Chain, 0.0, kNaN, false},
                      ReachCase{"ClickExactlySixteen", Reach::Click, 16.0, 0.0, true},
                      ReachCase{"ClickSeventeen", Reach::Click, 0.0, -17.0, false},
                      ReachCase{"ClickDiagonalInside", Reach::Click, 11.0, 11.0, true},
                      ReachCase{"ClickDiagonalOutside", Reach::Click, -12.0, 11.0, false}),
    [](const ::testing::TestParamInfo<ReachCase>& info) { return info.param.name; });

TEST_F(SceneMainTest, DeathBeatsAChainHitOnTheSameFragment) {
    PlacePlayer(300.0, 300.0);
    AddEnemy(300.5, 300.0);
    // On the player's centre and 0.5 from the target, so both tests would succeed. The target's
    // survival and the score of 0 show that death is tested first.
    AddBullet(300.0, 300.0);

    ASSERT_NE(Frame(), &scene_);

    EXPECT_EQ(Enemy_List.size(), 1u);
    ASSERT_NE(Result(), nullptr);
    EXPECT_EQ(Result()->score, 0);
}

TEST_F(SceneMainTest, AFragmentDestroysOnlyTheEarlierOfTwoTargets) {
    // The first's own fragments, at 400, stay out of the second's reach.
    auto first = AddEnemy(400.0, 300.0, 0);
    auto second = AddEnemy(401.2, 300.0, 1);
    // 0.6 from both centres, so either target could be hit and list order decides.
    AddBullet(400.6, 300.0);
    // Drops the test's own reference, so the target can be freed as soon as the list lets go of
    // it, as in play.
    first.reset();

    Frame();

    EXPECT_EQ(scene_.score, 1);
    ASSERT_EQ(Enemy_List.size(), 1u);
    EXPECT_EQ(Enemy_List[0], second);
    // Its burst (kind 0, 12 fragments) went to the sound and the list once.
    EXPECT_EQ(fake::CallsStartingWith("PlaySound"), (Names{"PlaySound(1,1,1)"}));
    // The 12 new fragments and the one that hit: a fragment is not used up by destroying a target.
    EXPECT_EQ(Bullet_List.size(), 13u);
}

TEST_F(SceneMainTest, AClickDestroysOnlyTheEarlierOfTwoTargets) {
    AddEnemy(400.0, 300.0, 2);
    auto second = AddEnemy(405.0, 300.0, 3);
    // 2 pixels from the first and 3 from the second, both well within the reach of 16.
    Press(1, 402, 300);

    Frame();

    EXPECT_EQ(scene_.score, 1);
    ASSERT_EQ(Enemy_List.size(), 1u);
    EXPECT_EQ(Enemy_List[0], second);
}

TEST_F(SceneMainTest, ChainBurstsAreTestedInTheSameFrameBeforeMoving) {
    AddEnemy(300.0, 300.0, 0);
    AddEnemy(300.5, 300.0, 1);
    AddEnemy(500.0, 100.0, 0);
    AddBullet(300.0, 300.0);

    Frame();

    // The fragment destroyed the first; the first's fragments, still at its
    // centre, destroyed the second in the same pass.
    EXPECT_EQ(scene_.score, 2);
    ASSERT_EQ(Enemy_List.size(), 1u);
    EXPECT_EQ(Enemy_List[0]->x, 500.0);
    // The pass has to reach fragments added to the list while it runs; one that stopped at the
    // starting size would leave the second target standing.
    EXPECT_EQ(Bullet_List.size(), 1u + 12u + 12u);
    EXPECT_EQ(fake::CallsStartingWith("PlaySound").size(), 2u);
}

TEST_F(SceneMainTest, ClickBurstsMoveBeforeTheirFirstTest) {
    AddEnemy(300.0, 300.0, 0);
    AddEnemy(300.5, 300.0, 1);
    Press(1, 300, 300);

    Frame();

    // The click came after the fragment pass, so the neighbour survives this
    // frame, and the new fragments have already moved once.
    EXPECT_EQ(scene_.score, 1);
    ASSERT_EQ(Enemy_List.size(), 1u);
    ASSERT_EQ(Bullet_List.size(), 12u);
    // The burst began at x = 300; its first two fragments have moved one pixel left and right.
    EXPECT_EQ(Bullet_List[0]->x, 299.0);
    EXPECT_EQ(Bullet_List[1]->x, 301.0);

    // With the button up, the second point can only come from the fragments.
    Press(0);
    Frame();
    EXPECT_EQ(scene_.score, 2);
    EXPECT_TRUE(Enemy_List.empty());
}

TEST_F(SceneMainTest, DeathEndsTheFrameAtOnceWithTheFrameScore) {
    scene_.frame_count = 60;  // would spawn, were the frame to go on
    PlacePlayer(200.0, 200.0);
    AddEnemy(400.0, 300.0, 0);
    AddBullet(400.0, 300.0);  // destroys the enemy first
    // The squared distance is 1 + 1 = 2, just within the death bound. It must follow the other
    // fragment in the list, or the score would still be 0 at the death.
    AddBullet(201.0, 201.0);  // then reaches the player
    auto clicked = AddEnemy(50.0, 50.0);
    Press(1, 50, 50);  // a fresh click that must not be taken
    fake::Get().input.keys[32] = 1;
    // One millisecond apart, which would bring a wait of 15 if the frame reached its pacing.
    fake::Get().clock_readings = {100, 101};

    ASSERT_NE(Frame(), &scene_);

    ASSERT_NE(Result(), nullptr);
    EXPECT_EQ(Result()->score, 1);
    EXPECT_EQ(scene_.frame_count, 60);
    // The buttons are stored before the fragment pass, so even a frame cut short by death records
    // them.
    EXPECT_EQ(Prev_Mouse, 1);
    EXPECT_EQ(Player->x, 200.0);
    EXPECT_EQ(Enemy_List.back(), clicked);
    // Index 2 follows the two fragments placed above. Moved once, it would be at 399.
    EXPECT_EQ(Bullet_List[2]->x, 400.0);  // the burst's first fragment never moved
    const Names& log = fake::Get().log;
    EXPECT_EQ(Names(log.end() - 3, log.end()),
              (Names{"PlaySound(1,1,1)", "PlaySound(2,1,1)", "StopSound(0)"}));
    EXPECT_TRUE(fake::CallsStartingWith("RandomUpTo").empty());
    EXPECT_TRUE(fake::CallsStartingWith("WaitMilliseconds").empty());
}

// Button values are bit masks: 1 is left, 2 right and 4 middle, so 5 is left with middle.
struct ClickCase {
    const char* name;
    int previous;
    int buttons;
    bool taken;
};

class ClickTest : public SceneMainTest, public ::testing::WithParamInterface<ClickCase> {};

// The left bit must be set now and the previous value must be 0. Going from 2 to 1 is refused
// although the left button is newly pressed. Prev_Mouse takes the new value whether or not the
// click counts.
TEST_P(ClickTest, OnlyAFreshLeftPressAfterNoButtonAtAll) {
    const ClickCase& c = GetParam();
    AddEnemy(300.0, 300.0);
    Prev_Mouse = c.previous;
    Press(c.buttons, 300, 300);

    Frame();

    EXPECT_EQ(scene_.score, c.taken ? 1 : 0);
    EXPECT_EQ(Prev_Mouse, c.buttons);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, ClickTest,
    ::testing::Values(ClickCase{"FreshLeft", 0, 1, true}, ClickCase{"HeldLeft", 1, 1, false},
                      ClickCase{"RightWasDown", 2, 1, false},
                      ClickCase{"LeftAndRightTogether", 0, 3, true},
                      ClickCase{"LeftWithMiddle", 0, 5, true}, ClickCase{"RightOnly", 0, 2, false},
                      ClickCase{"Released", 1, 0, false}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return info.param.name; });

struct SpawnCase {
    const char* name;
    int frame;
    int enemies;
};

class SpawnTest : public SceneMainTest, public ::testing::WithParamInterface<SpawnCase> {};

// On a multiple of 60 the wave is the frame count divided by 60, but at least one: 0 gives 1, 120
// gives 2, 3600 gives 60. Other frames spawn nothing and must draw no random values, or the
// sequence would shift for later waves.
TEST_P(SpawnTest, WavesGrowWithTheFrameCount) {
    scene_.frame_count = GetParam().frame;
    Frame();
    EXPECT_EQ(static_cast<int>(Enemy_List.size()), GetParam().enemies);
    EXPECT_EQ(static_cast<int>(fake::CallsStartingWith("RandomUpTo").size()),
              4 * GetParam().enemies);
    for (const auto& enemy : Enemy_List) EXPECT_EQ(enemy->x, 656.0);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, SpawnTest,
    ::testing::Values(SpawnCase{"First", 0, 1}, SpawnCase{"Second", 1, 0},
                      SpawnCase{"LastQuiet", 59, 0}, SpawnCase{"Sixty", 60, 1},
                      SpawnCase{"SixtyOne", 61, 0}, SpawnCase{"OneTwenty", 120, 2},
                      SpawnCase{"OneEighty", 180, 3}, SpawnCase{"OneMinute", 3600, 60}),
    [](const ::testing::TestParamInfo<SpawnCase>& info) { return info.param.name; });

TEST_F(SceneMainTest, EachEnemyTakesItsFourDrawsInOrder) {
    scene_.frame_count = 120;
    // Two groups of four at the ends of their ranges. The first gives vx 0, vy (0 - 400)/100 = -4
    // and y 480; the second gives vx -4, vy 4 and y 0.
    fake::Get().random_values = {4, 0, 0, 480, 0, 400, 800, 0};

    Frame();

    EXPECT_EQ(fake::CallsStartingWith("RandomUpTo"),
              (Names{"RandomUpTo(4)", "RandomUpTo(400)", "RandomUpTo(800)", "RandomUpTo(480)",
                     "RandomUpTo(4)", "RandomUpTo(400)", "RandomUpTo(800)", "RandomUpTo(480)"}));
    ASSERT_EQ(Enemy_List.size(), 2u);
    const Object_Enemy& a = *Enemy_List[0];
    EXPECT_EQ(a.kind, 4);
    EXPECT_EQ(a.graph, 14);
    EXPECT_EQ(a.vx, 0.0);
    EXPECT_EQ(a.vy, -4.0);
    EXPECT_EQ(a.y, 480.0);
    const Object_Enemy& b = *Enemy_List[1];
    EXPECT_EQ(b.kind, 0);
    EXPECT_EQ(b.vx, -4.0);
    EXPECT_EQ(b.vy, 4.0);
    EXPECT_EQ(b.y, 0.0);
}

TEST_F(SceneMainTest, AStillEnemyStaysAtTheSpawnEdge) {
    scene_.frame_count = 0;
    // A second draw of 0 and a third of 400 give no speed on either axis. The 30 frames use counts
    // 0 to 29, so no second wave asks for more values.
    fake::Get().random_values = {1, 0, 400, 100};
    for (int k = 0; k < 30; ++k) Frame();
    ASSERT_EQ(Enemy_List.size(), 1u);
    EXPECT_EQ(Enemy_List[0]->x, 656.0);
    EXPECT_EQ(Enemy_List[0]->y, 100.0);
}

TEST_F(SceneMainTest, DrawsOfOneHundredthsAreExact) {
    scene_.frame_count = 0;
    // The compare is exact, so 400 has to be subtracted before the division: (401 - 400)/100.0
    // equals 0.01, while 4.01 - 4.0 in doubles does not.
    fake::Get().random_values = {0, 1, 401, 7};
    Frame();
    EXPECT_EQ(Enemy_List[0]->vx, -1 / 100.0);
    EXPECT_EQ(Enemy_List[0]->vy, 1 / 100.0);
}

struct PaceCase {
    const char* name;
    int start;
    int end;
    int wait;  // -1: none
};

class PaceTest : public SceneMainTest, public ::testing::WithParamInterface<PaceCase> {};

// The wait is 16 less the time taken, and only when that time is from 1 to 15: 500 to 501 waits
// 15, 500 to 515 waits 1. A zero or negative difference, as from a failed or wrapped clock, must
// not turn into a wait.
TEST_P(PaceTest, StretchesShortFramesTo16Milliseconds) {
    const PaceCase& c = GetParam();
    fake::Get().clock_readings = {c.start, c.end};
    Frame();
    const auto waits = fake::CallsStartingWith("WaitMilliseconds");
    if (c.wait < 0) {
        EXPECT_TRUE(waits.empty());
    } else {
        EXPECT_EQ(waits, (Names{"WaitMilliseconds(" + std::to_string(c.wait) + ")"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Readings, PaceTest,
    ::testing::Values(PaceCase{"Equal", 500, 500, -1}, PaceCase{"Backward", 500, 499, -1},
                      PaceCase{"OneMs", 500, 501, 15}, PaceCase{"FifteenMs", 500, 515, 1},
                      PaceCase{"SixteenMs", 500, 516, -1}, PaceCase{"Slow", 500, 540, -1},
                      PaceCase{"FailedClock", -1, -1, -1},
                      PaceCase{"CounterWrapped", 2147483640, 3, -1}),
    [](const ::testing::TestParamInfo<PaceCase>& info) { return info.param.name; });

TEST_F(SceneMainTest, FieldsPersistAcrossFrames) {
    AddEnemy(300.0, 300.0);
    Press(1, 300, 300);
    for (int k = 0; k < 5; ++k) Frame();
    // Five frames from the fixture's starting count of 1. The button stays down throughout, yet
    // scores just once.
    EXPECT_EQ(scene_.frame_count, 6);
    EXPECT_EQ(scene_.score, 1);
}

}  // namespace
