// The play frame, in a fixed order: clock, input, draw, fragment pass, click,
// movement, spawning, pacing. A death ends the frame at once.
#include "play/scene_main.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "app/click.h"
#include "app/game_state.h"
#include "platform/platform.h"
#include "play/hit_test.h"
#include "screens/scene_score.h"

namespace {

constexpr int kFrameMilliseconds = 16;
constexpr int kFramesPerWave = 60;
constexpr double kSpawnX = 656.0;

// Truncates a centre toward zero for drawing (-0.7 draws at 0). Values no
// object can reach are pinned rather than left undefined.
int ToPixel(double v) {
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(v);
}

void DrawObject(const Object_Base& object) {
    platform::DrawImageCentered(ToPixel(object.x), ToPixel(object.y), 1.0, 0.0, object.graph, 1, 0);
}

int EffectSound(std::size_t index) {
    return index < Effect_Sounds.size() ? Effect_Sounds[index] : -1;
}

int EnemyGraph(int kind) {
    return kind >= 0 && static_cast<std::size_t>(kind) < Enemy_Graphs.size()
               ? Enemy_Graphs[static_cast<std::size_t>(kind)]
               : -1;
}

}  // namespace

void Scene_Main::Draw() {
    platform::ClearScreen();
    platform::DrawTextFormatted(0, 0, Text_Color, "Score:%d", score);
    DrawObject(*Player);
    for (std::size_t j = 0; j < Enemy_List.size(); ++j) {
        DrawObject(*Enemy_List[j]);
    }
    for (std::size_t i = 0; i < Bullet_List.size(); ++i) {
        DrawObject(*Bullet_List[i]);
    }
    platform::PresentScreen();
}

Scene_Base* Scene_Main::Update() {
    const int start = platform::ElapsedMilliseconds();
    platform::ReadKeyboard(keys);
    mouse_input = platform::ReadMouseButtons();
    platform::ReadMousePosition(&mouse_x, &mouse_y);
    Draw();

    if (RunFragmentPass()) {
        return Die();
    }
    RunClick();

    Player->Move(keys);
    // Fragments a click burst just appended move in this same frame.
    MoveAndRemove(Bullet_List);
    MoveAndRemove(Enemy_List);

    if (frame_count % kFramesPerWave == 0) {
        SpawnEnemies();
    }
    PaceFrame(start);

    Prev_Mouse = mouse_input;
    ++frame_count;
    return this;
}

void Scene_Main::DestroyEnemy(std::size_t index) {
    // Burst before the erase: the target must still be alive, held by the list.
    Enemy_List[index]->Burst(Bullet_List);
    ++score;
    platform::PlaySound(EffectSound(0), platform::kPlayOnce, 1);
}

bool Scene_Main::RunFragmentPass() {
    // By index with the size re-read each step: a chain burst appends to
    // Bullet_List (possibly reallocating it), and those fragments are tested in
    // this same pass. No reference into the list is held across a burst.
    // Targets neither move nor join during the pass, so an index of their
    // centres built now answers for the whole pass. A target hit is marked in
    // the index, never found again, and all of them are erased in one sweep
    // at the end: the list then holds what erasing each at once would leave,
    // without moving the rest of the list once per hit.
    target_index_.Build(Enemy_List, kChainReach2);
    bool died = false;
    for (std::size_t i = 0; i < Bullet_List.size(); ++i) {
        const double bx = Bullet_List[i]->x;
        const double by = Bullet_List[i]->y;
        if (IsWithinReach(bx, by, Player->x, Player->y, kDeathReach2)) {
            died = true;
            break;
        }
        const std::size_t j = target_index_.FindFirstWithin(bx, by);
        if (j != TargetIndex::kNone) {
            target_index_.Remove(j);
            DestroyEnemy(j);  // one target per fragment per frame
        }
    }
    if (target_index_.removed_count() > 0) {
        RemoveWhere(Enemy_List, [this](std::size_t j) { return target_index_.IsRemoved(j); });
    }
    return died;
}

void Scene_Main::RunClick() {
    if (!IsFreshLeftClick(Prev_Mouse, mouse_input)) {
        return;
    }
    const double cx = static_cast<double>(mouse_x);
    const double cy = static_cast<double>(mouse_y);
    for (std::size_t j = 0; j < Enemy_List.size(); ++j) {
        const Object_Enemy& enemy = *Enemy_List[j];
        if (IsWithinReach(cx, cy, enemy.x, enemy.y, kClickReach2)) {
            DestroyEnemy(j);
            Enemy_List.erase(Enemy_List.begin() + static_cast<std::ptrdiff_t>(j));
            return;  // one target per click
        }
    }
}

void Scene_Main::SpawnEnemies() {
    const int count = std::max(1, frame_count / kFramesPerWave);
    for (int n = 0; n < count; ++n) {
        // One draw per statement: the order of the draws is part of the rules.
        const int kind = platform::RandomUpTo(4);
        const int r1 = platform::RandomUpTo(400);
        const int r2 = platform::RandomUpTo(800);
        const int r3 = platform::RandomUpTo(480);
        const Vec2 velocity{-r1 / 100.0, (r2 - 400) / 100.0};
        const Vec2 position{kSpawnX, static_cast<double>(r3)};
        Enemy_List.push_back(
            std::make_shared<Object_Enemy>(position, kind, EnemyGraph(kind), velocity));
    }
}

void Scene_Main::PaceFrame(int start) {
    const int now = platform::ElapsedMilliseconds();
    // Wrapping difference: the counter is 31 bits and may in principle wrap.
    const auto elapsed = static_cast<std::int32_t>(static_cast<std::uint32_t>(now) -
                                                   static_cast<std::uint32_t>(start));
    // Equal or backward readings (a failed clock reads -1 twice) get no wait.
    if (elapsed < kFrameMilliseconds && now > start) {
        platform::WaitMilliseconds(kFrameMilliseconds - elapsed);
    }
}

Scene_Base* Scene_Main::Die() {
    Prev_Mouse = mouse_input;
    platform::PlaySound(EffectSound(1), platform::kPlayOnce, 1);
    platform::StopSound(Bgm_Sound);
    // The lists and Player stay as they are until the next game begins.
    return new Scene_Score(score);
}
