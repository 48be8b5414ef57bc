// The scripted player of the game's long tests (the pinned replay, the replay
// file round trip): input for the next frame from what is on screen. It
// clicks the leftmost visible target every eighth frame, weaves up and down,
// and in the second half of every game walks into the nearest fragment, so
// games end; on the title and result screens it presses and releases in turn.
#pragma once

#include "app/game_state.h"
#include "app/scene_base.h"
#include "fake_platform.h"
#include "play/scene_main.h"

// The target furthest left among those that have come on screen, or nullptr.
inline const Object_Enemy* LeftmostVisibleTarget() {
    const Object_Enemy* target = nullptr;
    for (const auto& enemy : Enemy_List) {
        if (enemy->x < 630.0 && (target == nullptr || enemy->x < target->x)) target = enemy.get();
    }
    return target;
}

inline fake::Input ScriptedPlayer(int frame, const Scene_Base* scene) {
    fake::Input input;
    const auto* play = dynamic_cast<const Scene_Main*>(scene);
    if (play == nullptr) {
        input.buttons = frame % 2;  // alternate so the screens see fresh clicks
        return input;
    }
    if (frame % 8 == 0) {
        if (const Object_Enemy* target = LeftmostVisibleTarget()) {
            input.buttons = 1;
            input.mouse_x = static_cast<int>(target->x + target->vx);
            input.mouse_y = static_cast<int>(target->y + target->vy);
        }
    }
    if (play->frame_count < 900) {
        input.keys[(play->frame_count / 45) % 2 == 0 ? 17 : 31] = 1;  // W, then S
    } else if (!Bullet_List.empty()) {
        const Object_Bullet& near = *Bullet_List.front();
        if (near.x < Player->x) input.keys[30] = 1;
        if (near.x > Player->x) input.keys[32] = 1;
        if (near.y < Player->y) input.keys[17] = 1;
        if (near.y > Player->y) input.keys[31] = 1;
    }
    return input;
}
