// Start-up: platform settings, InitPlatform, then every resource in a fixed
// order. Only InitPlatform's result is tested; a file that fails to load leaves
// -1 in its handle and the game runs on without it.
#include "app/scene_init.h"

#include "app/game_state.h"
#include "platform/platform.h"
#include "screens/scene_title.h"

namespace {

constexpr int kEnemyCellSize = 32;  // pixels, both ways
// The play scene picks kinds 0 to 4 and indexes Enemy_Graphs by kind.
constexpr int kEnemyKinds = 5;

void LoadEnemyGraphs() {
    // Loaded whole only to learn the width; that handle is not kept.
    const int whole = platform::LoadImageFile("img/enemy.png", 0);
    int width = 0;
    int height = 0;
    platform::GetImageSize(whole, &width, &height);
    const int cells = width > 0 ? width / kEnemyCellSize : 0;
    // -1, not 0, for entries the strip does not fill: 0 may be another
    // image's valid handle.
    Enemy_Graphs.assign(static_cast<std::size_t>(cells), -1);
    platform::LoadImageStrip("img/enemy.png", cells, cells, 1, kEnemyCellSize, kEnemyCellSize,
                             Enemy_Graphs.data(), 0);
    // A strip that is missing or too narrow must still give every kind an
    // entry; such a kind draws nothing.
    if (Enemy_Graphs.size() < kEnemyKinds) {
        Enemy_Graphs.resize(kEnemyKinds, -1);
    }
}

}  // namespace

void Scene_Init::Draw() {}

Scene_Base* Scene_Init::Update() {
    platform::SetWindowTitle("Orvenhal");
    platform::ChangeWindowMode(true);
    platform::EnableLogFile(0);
    if (platform::InitPlatform() == -1) {
        return nullptr;
    }
    platform::SelectBackBuffer(platform::kBackBuffer);

    My_Graph = platform::LoadImageFile("img/my.png", 0);
    Bullet_Graph = platform::LoadImageFile("img/bullet.png", 0);
    Title_Graph = platform::LoadImageFile("img/title.png", 0);
    LoadEnemyGraphs();

    Bgm_Sound = platform::LoadSound("msc/hametu.mp3", 3, -1);
    Effect_Sounds.push_back(platform::LoadSound("msc/s-burst01.mp3", 3, -1));
    Effect_Sounds.push_back(platform::LoadSound("msc/m-burst03.mp3", 3, -1));

    // A button held while the game starts must not count as a click.
    Prev_Mouse = 1;
    return new Scene_Title();
}
