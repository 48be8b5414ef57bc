// The shared game state as the program starts it, and as start-up leaves it,
// for the tests and benchmarks that run the game more than once in one
// process (the game's own tests, the SDL backend's replay test, the
// benchmarks).
#pragma once

#include "app/game_state.h"

inline void ResetGameState() {
    My_Graph = Bullet_Graph = Title_Graph = Bgm_Sound = -1;
    Enemy_Graphs.clear();
    Effect_Sounds.clear();
    Prev_Mouse = 0;
    Bullet_List.clear();
    Enemy_List.clear();
    Player.reset();
}

// Handles as start-up leaves them with the standard files, without running it.
inline void InstallLoadedState() {
    My_Graph = 0;
    Bullet_Graph = 1;
    Title_Graph = 2;
    Enemy_Graphs = {10, 11, 12, 13, 14};
    Bgm_Sound = 0;
    Effect_Sounds = {1, 2};
}
