// The title and result screens, and the start of every new game.
#include <memory>

#include "game_test_support.h"
#include "platform/platform.h"
#include "play/scene_main.h"
#include "screens/scene_score.h"
#include "screens/scene_title.h"
#include "to_cp932.h"

namespace {

using Names = std::vector<std::string>;

// Runs the title and result scenes frame by frame against a fake platform and checks the logged
// calls, the globals the game shares and the scene that Update returns. Frame puts the mouse
// buttons into the fake, runs Update once and keeps a new scene alive in next_. Prev_Mouse carries
// the buttons of one frame into the next, so the click tests set it before their first frame. The
// log keeps growing through a test unless it is cleared, so a late count covers the earlier frames
// too.
class ScreensTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        fake::InstallStandardFiles();
        // Real handles in the fake, as start-up would load them.
        Title_Graph = platform::LoadImageFile("img/title.png", 0);
        My_Graph = platform::LoadImageFile("img/my.png", 0);
        Bgm_Sound = platform::LoadSound("msc/hametu.mp3", 3, -1);
        Effect_Sounds = {platform::LoadSound("msc/s-burst01.mp3", 3, -1),
                         platform::LoadSound("msc/m-burst03.mp3", 3, -1)};
        Enemy_Graphs = {-1, -1, -1, -1, -1};
        fake::Get().log.clear();
    }
    // Runs one frame of `scene`; a scene it switches to is kept in next_.
    Scene_Base* Frame(Scene_Base& scene, int buttons) {
        fake::Get().input.buttons = buttons;
        Scene_Base* next = scene.Update();
        // A scene that returns itself must not be taken over, since the tests often keep it on the
        // stack. Storing a new one deletes the scene held before, so a caller that still needs
        // that one has to release it from next_ first.
        if (next != &scene) next_.reset(next);
        return next;
    }
    std::unique_ptr<Scene_Base> next_;
};

// The whole log is compared, so order counts too: the buttons are read before anything is drawn,
// and each width is asked for before the draw that depends on it.
TEST_F(ScreensTest, TitleDrawsThePictureAndTheInvitationCentred) {
    Scene_Title title;
    Prev_Mouse = 1;
    Frame(title, 0);
    EXPECT_EQ(fake::Get().log,
              (Names{"ReadMouseButtons()", "ClearScreen()", "GetImageSize(0)",
                     "DrawImage(40,0,0,1)", "TextWidth(Please Left-Click,17,0)",
                     "DrawText(252,200,Please Left-Click,16777215,0)", "PresentScreen()"}));
}

struct TitleWidthCase {
    const char* name;
    bool loads;
    int width;
    int x;
};

class TitleWidthTest : public ScreensTest, public ::testing::WithParamInterface<TitleWidthCase> {};

// The x is (640 - width) / 2 in whole numbers. Width 101 gives 539 / 2 = 269, where 320 - 101 / 2
// would give 270. Width 641 gives -1 / 2 = 0 and 643 gives -3 / 2 = -1, where rounding down would
// give -1 and -2.
TEST_P(TitleWidthTest, CentringTruncatesTowardZero) {
    const TitleWidthCase& c = GetParam();
    fake::Get().config.images["img/wide.png"] = {c.width, 100};
    // Handle -1 stands for a picture that did not load; it is still drawn, with width 0, so at 640
    // / 2 = 320.
    Title_Graph = c.loads ? platform::LoadImageFile("img/wide.png", 0) : -1;
    fake::Get().log.clear();
    Scene_Title title;
    Frame(title, 0);
    EXPECT_EQ(
        fake::CallsStartingWith("DrawImage"),
        (Names{"DrawImage(" + std::to_string(c.x) + ",0," + std::to_string(Title_Graph) + ",1)"}));
}

INSTANTIATE_TEST_SUITE_P(Widths, TitleWidthTest,
                         ::testing::Values(TitleWidthCase{"Narrow", true, 101, 269},
                                           TitleWidthCase{"Full", true, 640, 0},
                                           TitleWidthCase{"OneOver", true, 641, 0},
                                           TitleWidthCase{"ThreeOver", true, 643, -1},
                                           TitleWidthCase{"Missing", false, 0, 320}),
                         [](const ::testing::TestParamInfo<TitleWidthCase>& info) {
                             return info.param.name;
                         });

TEST_F(ScreensTest, TitleNeedsEveryButtonUpBeforeAFreshLeftPress) {
    Scene_Title title;
    Prev_Mouse = 1;                      // as start-up leaves it
    EXPECT_EQ(Frame(title, 1), &title);  // held since start-up
    EXPECT_EQ(Frame(title, 2), &title);  // right only
    EXPECT_EQ(Frame(title, 1), &title);  // right was down a frame ago
    EXPECT_EQ(Frame(title, 0), &title);
    EXPECT_EQ(Prev_Mouse, 0);
    // The frame before left Prev_Mouse at 0, so this press is fresh; 3 has the left bit (1) set
    // along with the right one (2).
    Scene_Base* next = Frame(title, 3);  // left and right together count
    EXPECT_NE(next, &title);
    EXPECT_NE(dynamic_cast<Scene_Main*>(next), nullptr);
    EXPECT_EQ(Prev_Mouse, 3);
    // The click frame was still drawn as the title.
    EXPECT_EQ(fake::CallsStartingWith("PresentScreen").size(), 5u);
}

TEST_F(ScreensTest, EveryNewGameStartsCleanHoweverThePreviousEnded) {
    // A game that ended with objects left over.
    Player = std::make_shared<Object_My>(Vec2{600.0, 10.0}, My_Graph);
    std::weak_ptr<Object_My> old_player = Player;
    for (int k = 0; k < 40; ++k) {
        Enemy_List.push_back(std::make_shared<Object_Enemy>(Vec2{1, 1}, 0, -1, Vec2{0, 0}));
        Bullet_List.push_back(std::make_shared<Object_Bullet>(Vec2{1, 1}, -1, Vec2{0, 0}));
    }
    std::weak_ptr<Object_Enemy> old_enemy = Enemy_List[0];
    // The forty entries made both vectors grow. Their capacities must come out unchanged, so a new
    // game may empty the lists but not swap in fresh ones.
    const std::size_t enemy_capacity = Enemy_List.capacity();
    const std::size_t bullet_capacity = Bullet_List.capacity();

    Scene_Title title;
    Prev_Mouse = 0;
    Scene_Base* next = Frame(title, 1);

    auto* play = dynamic_cast<Scene_Main*>(next);
    ASSERT_NE(play, nullptr);
    // Still 0 because the click frame only creates the game; its first Update comes a frame later.
    EXPECT_EQ(play->frame_count, 0);
    EXPECT_EQ(play->score, 0);
    ASSERT_NE(Player, nullptr);
    EXPECT_EQ(Player->x, 100.0);
    EXPECT_EQ(Player->y, 240.0);
    EXPECT_EQ(Player->graph, My_Graph);
    EXPECT_TRUE(old_player.expired());
    EXPECT_TRUE(Enemy_List.empty());
    EXPECT_TRUE(Bullet_List.empty());
    EXPECT_TRUE(old_enemy.expired());
    EXPECT_EQ(Enemy_List.capacity(), enemy_capacity);
    EXPECT_EQ(Bullet_List.capacity(), bullet_capacity);
    EXPECT_EQ(fake::CallsStartingWith("PlaySound"),
              (Names{"PlaySound(" + std::to_string(Bgm_Sound) + ",3,1)"}));
    // The starting click is still held in the first play frame: no click there.
    EXPECT_EQ(Prev_Mouse, 1);
}

TEST_F(ScreensTest, ResultScreenShowsTheScoreInJapanese) {
    Scene_Score result(0);
    Prev_Mouse = 1;
    Frame(result, 1);
    const unsigned white = platform::MakeColor(255, 255, 255);
    // Built in two steps: gcc 12 warns falsely (-Wrestrict) on "," + to_string().
    std::string colour = ",";
    colour += std::to_string(white);
    EXPECT_EQ(
        fake::Get().log,
        (Names{"ReadMouseButtons()", "ClearScreen()",
               "DrawText(0,0," + ToCp932("あなたは") + colour + ",0)",
               "DrawTextFormatted(0,16" + colour + ",0)",
               "DrawText(0,32," + ToCp932("個の寿司オブジェクトを破壊したところで死んでしまった!") +
                   colour + ",0)",
               "DrawText(0,64," + ToCp932("左クリックでタイトルに戻る") + colour + ",0)",
               "PresentScreen()"}));
}

TEST_F(ScreensTest, ResultScreenReturnsToTheTitleOnAFreshClick) {
    Scene_Score result(12345);
    Prev_Mouse = 1;  // the death frame's buttons
    EXPECT_EQ(Frame(result, 1), &result);
    EXPECT_EQ(Frame(result, 0), &result);
    Scene_Base* next = Frame(result, 1);
    EXPECT_NE(dynamic_cast<Scene_Title*>(next), nullptr);
    EXPECT_EQ(fake::CallsStartingWith("DrawTextFormatted").back(),
              "DrawTextFormatted(0,16,16777215,12345)");
    // The click that left the result screen cannot start a game too.
    auto* title = dynamic_cast<Scene_Title*>(next);
    // The fake still reports button 1 and Prev_Mouse is 1 from the frame before, so the press is
    // not fresh and the title returns itself.
    EXPECT_EQ(title->Update(), title);
}

TEST_F(ScreensTest, AGameFromTitleToDeathToTitleAndAgain) {
    PlacePlayer(1.0, 1.0);
    Scene_Title title;
    Prev_Mouse = 0;
    Scene_Base* play = Frame(title, 1);
    // Taken out of next_ because the frame that ends the game stores the result scene there, which
    // would otherwise delete the scene play points to.
    std::unique_ptr<Scene_Base> owned_play(next_.release());
    ASSERT_NE(dynamic_cast<Scene_Main*>(play), nullptr);

    // Frame 0 spawns; then a fragment is put on the player and the game ends.
    fake::Get().random_values = {0, 0, 400, 10};
    EXPECT_EQ(Frame(*play, 0), play);
    // One unit to the right of the player's start at (100, 240), so the next frame finds the two
    // touching.
    Bullet_List.push_back(std::make_shared<Object_Bullet>(Vec2{101.0, 240.0}, -1, Vec2{0, 0}));
    Scene_Base* result = Frame(*play, 0);
    auto* score = dynamic_cast<Scene_Score*>(result);
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->score, 0);
    std::unique_ptr<Scene_Base> owned_result(next_.release());
    EXPECT_EQ(fake::CallsStartingWith("StopSound"),
              (Names{"StopSound(" + std::to_string(Bgm_Sound) + ")"}));
    // The result screen leaves the finished game's objects alone.
    EXPECT_EQ(Enemy_List.size(), 1u);

    Frame(*result, 0);
    Scene_Base* again = Frame(*result, 1);
    ASSERT_NE(dynamic_cast<Scene_Title*>(again), nullptr);
    std::unique_ptr<Scene_Base> owned_title(next_.release());
    // The click that left the result screen is still in Prev_Mouse; without this frame with no
    // button down, the next press would not start a game.
    Frame(*again, 0);
    Scene_Base* second_game = Frame(*again, 1);
    auto* second = dynamic_cast<Scene_Main*>(second_game);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(Enemy_List.empty());
    EXPECT_TRUE(Bullet_List.empty());
    EXPECT_EQ(Player->x, 100.0);
    // The log was not cleared during this test, so two entries mean one start of the music per
    // game.
    EXPECT_EQ(fake::CallsStartingWith("PlaySound(" + std::to_string(Bgm_Sound) + ",3,1)").size(),
              2u);
}

}  // namespace
