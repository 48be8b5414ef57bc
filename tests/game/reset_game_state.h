// The shared game state back to how the program starts it, for tests that
// run the game more than once in one process (the game's own tests and the
// SDL backend's replay test).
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
