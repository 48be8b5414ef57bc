// The result screen: how many sushi the player destroyed; a fresh left click
// returns to the title screen.
#pragma once

#include <cstdint>

#include "app/scene_base.h"

class Scene_Score : public Scene_Base {
public:
    // `score`: targets destroyed in the game that has just ended.
    explicit Scene_Score(std::int32_t score) : score(score) {}
    // Four lines of text at the left edge; the line at y 48 stays empty.
    void Draw() override;
    // Returns this scene, or a new Scene_Title after a click.
    Scene_Base* Update() override;

    std::int32_t score;
};
