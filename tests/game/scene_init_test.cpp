// Start-up: what it asks of the platform before and after starting it, and
// how it fills the shared state from what loads and what does not.
#include "app/scene_init.h"

#include <algorithm>
#include <memory>

#include "game_test_support.h"
#include "platform/platform.h"
#include "screens/scene_title.h"

namespace {

using Names = std::vector<std::string>;

class SceneInitTest : public GameTest {
protected:
    Scene_Base* RunStartUp() {
        init_ = std::make_unique<Scene_Init>();
        Scene_Base* next = init_->Update();
        next_.reset(next);
        return next;
    }
    std::unique_ptr<Scene_Init> init_;
    std::unique_ptr<Scene_Base> next_;
};

// The window's settings are taken before InitPlatform and do nothing after
// it; every file is loaded once the platform runs. Within those, the order
// is free.
TEST_F(SceneInitTest, SettingsComeBeforeTheStartAndLoadsAfterIt) {
    fake::InstallStandardFiles();

    Scene_Base* next = RunStartUp();

    ASSERT_NE(next, nullptr);
    EXPECT_NE(dynamic_cast<Scene_Title*>(next), nullptr);
    const Names calls = fake::Get().log;
    const auto init = std::find(calls.begin(), calls.end(), "InitPlatform()");
    ASSERT_NE(init, calls.end());
    Names before(calls.begin(), init);
    std::sort(before.begin(), before.end());
    EXPECT_EQ(before,
              (Names{"ChangeWindowMode(1)", "EnableLogFile(0)", "SetWindowTitle(Orvenhal)"}));
    const Names after(init + 1, calls.end());
    // Every kind of target is a cell of the one strip, cut at the cell size.
    for (const std::string& call :
         {"SelectBackBuffer(" + std::to_string(platform::kBackBuffer) + ")",
          std::string("LoadImageFile(img/my.png,0)"),
          std::string("LoadImageFile(img/bullet.png,0)"),
          std::string("LoadImageFile(img/title.png,0)"),
          std::string("LoadImageStrip(img/enemy.png,5,5,1,32,32,0)"),
          std::string("LoadSound(msc/hametu.mp3,3,-1)"),
          std::string("LoadSound(msc/s-burst01.mp3,3,-1)"),
          std::string("LoadSound(msc/m-burst03.mp3,3,-1)")}) {
        EXPECT_EQ(std::count(after.begin(), after.end(), call), 1) << call;
    }
    EXPECT_EQ(My_Graph, 0);
    EXPECT_EQ(Bullet_Graph, 1);
    EXPECT_EQ(Title_Graph, 2);
    // Handle 3 is the whole strip, loaded only for its width.
    EXPECT_EQ(Enemy_Graphs, (std::vector<int>{4, 5, 6, 7, 8}));
    EXPECT_EQ(Bgm_Sound, 0);
    EXPECT_EQ(Effect_Sounds, (std::vector<int>{1, 2}));
    EXPECT_EQ(Prev_Mouse, 1);
}

TEST_F(SceneInitTest, FilesThatFailLeaveMinusOneAndTheGameGoesOn) {
    fake::InstallStandardFiles();
    fake::Get().config.images.erase("img/title.png");
    fake::Get().config.broken_sounds = {"msc/hametu.mp3", "msc/m-burst03.mp3"};

    ASSERT_NE(RunStartUp(), nullptr);

    EXPECT_EQ(Title_Graph, -1);
    EXPECT_EQ(My_Graph, 0);
    EXPECT_EQ(Bgm_Sound, -1);
    // Both effect entries exist, whatever loaded.
    EXPECT_EQ(Effect_Sounds, (std::vector<int>{0, -1}));
}

struct StripCase {
    const char* name;
    bool readable;
    int width;
    int height;
    int cells_asked;            // the strip call's cell count
    std::vector<int> expected;  // Enemy_Graphs afterwards (whole strip is handle 0)
};

class EnemyStripTest : public SceneInitTest, public ::testing::WithParamInterface<StripCase> {};

TEST_P(EnemyStripTest, CellsComeFromTheWidthAndEveryKindHasAnEntry) {
    const StripCase& c = GetParam();
    if (c.readable) fake::Get().config.images["img/enemy.png"] = {c.width, c.height};

    ASSERT_NE(RunStartUp(), nullptr);

    const auto strip = fake::CallsStartingWith("LoadImageStrip");
    ASSERT_EQ(strip.size(), 1u);
    EXPECT_EQ(strip[0], "LoadImageStrip(img/enemy.png," + std::to_string(c.cells_asked) + "," +
                            std::to_string(c.cells_asked) + ",1,32,32,0)");
    EXPECT_EQ(Enemy_Graphs, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, EnemyStripTest,
    ::testing::Values(StripCase{"Exactly160", true, 160, 32, 5, {1, 2, 3, 4, 5}},
                      // The 8 columns right of the last whole cell are not used.
                      StripCase{"Wide200", true, 200, 32, 6, {1, 2, 3, 4, 5, 6}},
                      // Cells of a short strip are cut to its height but still load.
                      StripCase{"Short20High", true, 160, 20, 5, {1, 2, 3, 4, 5}},
                      // Too few cells for five kinds: the missing kinds draw nothing.
                      StripCase{"Narrow100", true, 100, 32, 3, {1, 2, 3, -1, -1}},
                      StripCase{"NarrowerThanOneCell", true, 31, 32, 0, {-1, -1, -1, -1, -1}},
                      StripCase{"Unreadable", false, 0, 0, 0, {-1, -1, -1, -1, -1}}),
    [](const ::testing::TestParamInfo<StripCase>& info) { return info.param.name; });

}  // namespace
