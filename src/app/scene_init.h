// The start-up scene: configures and starts the platform, loads every image and
// sound once, and hands over to the title screen.
#pragma once

#include "app/scene_base.h"

class Scene_Init : public Scene_Base {
public:
    // Draws nothing; start-up has no frame of its own.
    void Draw() override;
    // Runs once. Returns a new Scene_Title, or nullptr when the platform cannot
    // start (no display, or another copy is running).
    Scene_Base* Update() override;
};
