// The title screen: the title picture and an invitation to click; a fresh left
// click starts a new game.
#pragma once

#include "app/scene_base.h"

class Scene_Title : public Scene_Base {
public:
    // The title picture centred at the top, "Please Left-Click" centred at y 200.
    void Draw() override;
    // Returns this scene, or a new Scene_Main once a click has started a game.
    Scene_Base* Update() override;
};
