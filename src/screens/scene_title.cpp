// The title screen, and the start of every new game.
#include "screens/scene_title.h"

#include "app/game_state.h"
#include "platform/platform.h"
#include "play/scene_main.h"
#include "app/click.h"

namespace {

constexpr char kInvitation[] = "Please Left-Click";
constexpr int kInvitationLength = 17;  // bytes
constexpr int kInvitationY = 200;

// Places a new player, empties both lists and starts the music from its beginning.
void BeginNewGame() {
    // Adopted by a new shared pointer; the assignment deletes the previous player.
    Player = std::shared_ptr<Object_My>(new Object_My(Vec2{100.0, 240.0}, My_Graph));
    // Each keeps its capacity for the next game.
    Enemy_List.clear();
    Bullet_List.clear();
    platform::PlaySound(Bgm_Sound, platform::kPlayLooping, 1);
}

}  // namespace

void Scene_Title::Draw() {
    platform::ClearScreen();
    // Asked every frame; a picture that failed to load draws nothing.
    int width = 0;
    int height = 0;
    platform::GetImageSize(Title_Graph, &width, &height);
    platform::DrawImage((platform::kScreenWidth - width) / 2, 0, Title_Graph, 1);
    const int text_width = platform::TextWidth(kInvitation, kInvitationLength, 0);
    platform::DrawText((platform::kScreenWidth - text_width) / 2, kInvitationY, kInvitation,
                       Text_Color, 0);
    platform::PresentScreen();
}

Scene_Base* Scene_Title::Update() {
    mouse_input = platform::ReadMouseButtons();
    // The frame that takes the click is still drawn as the title.
    Draw();
    if (!TakeClick(mouse_input)) {
        return this;
    }
    BeginNewGame();
    return new Scene_Main();
}
