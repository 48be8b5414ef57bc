// Definitions of the shared game state. The containers are defined in this
// order so that teardown at exit runs Effect_Sounds, Enemy_Graphs, Player,
// Bullet_List, Enemy_List; it releases memory only, the platform being gone.
#include "app/game_state.h"

#include "platform/platform.h"

std::vector<std::shared_ptr<Object_Enemy>> Enemy_List;
std::vector<std::shared_ptr<Object_Bullet>> Bullet_List;
std::shared_ptr<Object_My> Player;
std::vector<int> Enemy_Graphs;
std::vector<int> Effect_Sounds;

int My_Graph = -1;
int Bullet_Graph = -1;
int Title_Graph = -1;
int Bgm_Sound = -1;
std::int32_t Prev_Mouse = 0;

unsigned int Text_Color = platform::MakeColor(255, 255, 255);
