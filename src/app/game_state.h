// The shared game state: program-wide variables through which the scenes
// cooperate. Handles are set once by start-up and never freed one by one
// (ShutdownPlatform frees them all); -1 means the file did not load.
//
// Glossary. The classes keep the names the scene and object structure is
// built on; comments, tests and the README use the words on the right:
//   Object_My      the player: the character steered with W A S D or the arrows
//   Object_Enemy   a target: a sushi drifting in from the right, destroyed by
//                  a click or a fragment (Enemy_List, Enemy_Graphs)
//   Object_Bullet  a fragment: one of the pieces a destroyed target bursts
//                  into; it destroys further targets (a chain) and ends the
//                  game when it reaches the player (Bullet_List)
//   Scene_Init     start-up: settings, the platform, the files
//   Scene_Title    the title screen
//   Scene_Main     play: one game, frame by frame
//   Scene_Score    the result screen: the game's score
//   a burst        the fragments a destroyed target appends, by its kind
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "play/objects.h"

extern int My_Graph;      // the player's image
extern int Bullet_Graph;  // a fragment's image
extern int Title_Graph;   // the title picture
extern std::vector<int>
    Enemy_Graphs;      // one per 32 x 32 cell of the targets' strip; entry k for kind k
extern int Bgm_Sound;  // the looping music
extern std::vector<int> Effect_Sounds;  // 0: a target destroyed, 1: the player's death

// Button bits of the last frame that tested for clicks; a click needs it to be 0.
extern std::int32_t Prev_Mouse;

// Append only at the end; walk by index, re-reading the size at every step,
// since appending may reallocate the storage.
extern std::vector<std::shared_ptr<Object_Bullet>> Bullet_List;
extern std::vector<std::shared_ptr<Object_Enemy>> Enemy_List;
extern std::shared_ptr<Object_My> Player;

// White, computed during static initialisation (the platform answers MakeColor
// before it starts).
extern unsigned int Text_Color;
