// The result screen.
#include "screens/scene_score.h"

#include "app/game_state.h"
#include "platform/platform.h"
#include "app/click.h"
#include "screens/result_texts.h"
#include "screens/scene_title.h"

// Shows the final count between fixed lines of text and waits: each Update reads the mouse and
// draws, then keeps this scene or hands over a new title scene.
void Scene_Score::Draw() {
    platform::ClearScreen();
    platform::DrawText(0, 0, kYouWere, Text_Color, 0);
    platform::DrawTextFormatted(0, 16, Text_Color, "%d", score);
    platform::DrawText(0, 32, kObjectsDestroyed, Text_Color, 0);
    platform::DrawText(0, 64, kClickForTitle, Text_Color, 0);
    platform::PresentScreen();
}

Scene_Base* Scene_Score::Update() {
    mouse_input = platform::ReadMouseButtons();
    // Drawn before the click is tested, so every Update presents a frame.
    Draw();
    if (!TakeClick(mouse_input)) {
        return this;
    }
    return new Scene_Title();
}
