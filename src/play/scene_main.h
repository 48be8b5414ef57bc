// The play scene: one frame of play per Update, until a fragment reaches the player.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/scene_base.h"
#include "play/target_index.h"

class Scene_Main : public Scene_Base {
public:
    // Draws the score, the player, the targets and the fragments, then presents.
    void Draw() override;
    // Runs one frame. Returns this scene, or a new Scene_Score with the score
    // in the frame in which the player dies.
    Scene_Base* Update() override;

    std::int32_t frame_count = 0;  // frames completed since the game began
    std::int32_t score = 0;        // targets destroyed in this game

private:
    // Bursts Enemy_List[index], counts it and plays the burst sound; the
    // caller erases it afterwards.
    void DestroyEnemy(std::size_t index);
    // Tests every fragment (appended ones included) against the player and the
    // targets, then erases the targets hit. Returns true when a fragment
    // reached the player.
    bool RunFragmentPass();
    // Takes a fresh left click on the earliest target within reach of the cursor.
    void RunClick();
    // Spawns the wave of a frame whose count is a multiple of 60.
    void SpawnEnemies();
    // Waits out the rest of the 16 ms frame begun at `start`.
    static void PaceFrame(int start);
    // Plays the death sound, stops the music and makes the result screen.
    Scene_Base* Die();

    // The targets' centres during the fragment pass; rebuilt every frame,
    // kept only to reuse its storage.
    TargetIndex target_index_;
};
