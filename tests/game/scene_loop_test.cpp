// The scene loop and start-up, driven end to end through the fake platform.
#include "app/scene_loop.h"

#include <algorithm>

#include "game_test_support.h"

namespace {

using Names = std::vector<std::string>;

class SceneLoopTest : public GameTest {};

TEST_F(SceneLoopTest, FailedInitEndsAfterOneMorePumpWithNothingLoaded) {
    fake::Get().config.init_fails = true;
    fake::InstallStandardFiles();

    EXPECT_EQ(orvenhal::RunSceneLoop(), 0);

    EXPECT_EQ(fake::Get().log, (Names{"PumpMessages()", "SetWindowTitle(Orvenhal)",
                                      "ChangeWindowMode(1)", "EnableLogFile(0)", "InitPlatform()",
                                      "PumpMessages()", "ShutdownPlatform()"}));
    EXPECT_EQ(Prev_Mouse, 0);
    EXPECT_EQ(My_Graph, -1);
    EXPECT_TRUE(Effect_Sounds.empty());
}

TEST_F(SceneLoopTest, PumpsBeforeEveryUpdateAndShutsDownWhenTheWindowCloses) {
    fake::InstallStandardFiles();
    // Start-up, then two title frames; the fourth pump reports the window closed.
    fake::Get().config.pumps_before_close = 3;

    EXPECT_EQ(orvenhal::RunSceneLoop(), 0);

    const Names names = fake::OperationNames();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "PumpMessages");
    EXPECT_EQ(names.back(), "ShutdownPlatform");
    EXPECT_EQ(names[names.size() - 2], "PumpMessages");
    // Each title frame begins with a pump: no two frames run back to back.
    int pumps = 0;
    int frames = 0;
    for (std::size_t k = 1; k < names.size(); ++k) {
        if (names[k] == "PumpMessages") ++pumps;
        if (names[k] == "ReadMouseButtons") {
            ++frames;
            EXPECT_EQ(names[k - 1], "PumpMessages") << "frame " << frames;
        }
    }
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(pumps, 3);
    EXPECT_EQ(std::count(names.begin(), names.end(), "ShutdownPlatform"), 1);
}

TEST_F(SceneLoopTest, AFreshClickOnTheTitleStartsPlay) {
    fake::InstallStandardFiles();
    auto& fake_state = fake::Get();
    fake::Input idle;
    fake::Input left;
    left.buttons = 1;
    // Pump 1 runs start-up. Title frames: the button held since start-up is
    // ignored, then released, then a fresh press starts the game; two frames of play.
    fake_state.script = {idle, left, idle, left, left, idle};
    fake_state.config.pumps_before_close = 6;
    fake_state.random_values = {2, 400, 400, 240};

    EXPECT_EQ(orvenhal::RunSceneLoop(), 0);

    EXPECT_EQ(fake::CallsStartingWith("PlaySound"), (Names{"PlaySound(0,3,1)"}));
    EXPECT_EQ(fake::CallsStartingWith("DrawTextFormatted"),
              (Names{"DrawTextFormatted(0,0,16777215,Score:0)",
                     "DrawTextFormatted(0,0,16777215,Score:0)"}));
    ASSERT_NE(Player, nullptr);
    EXPECT_EQ(Player->x, 100.0);
    // The first play frame spawned one target at the right edge; the second moved it.
    ASSERT_EQ(Enemy_List.size(), 1u);
    EXPECT_EQ(Enemy_List[0]->kind, 2);
    EXPECT_EQ(Enemy_List[0]->x, 652.0);
    EXPECT_EQ(Enemy_List[0]->y, 240.0);
}

}  // namespace
