// A replay: a fixed random sequence and a fixed input policy drive thousands of
// frames through title, play, result and title again. The end state and a hash
// of every frame's positions are recorded, so any change in the rules shows.
#include <cstdint>
#include <cstring>
#include <memory>

#include "app/scene_init.h"
#include "game_test_support.h"
#include "scripted_player.h"
#include "play/scene_main.h"
#include "screens/scene_score.h"

namespace {

// Plays the game from start-up on the fake platform for a set number of frames and reduces what
// happened to counts and one 64-bit hash. RunReplay seeds the random source, hands each frame's
// scripted input to the current scene and swaps scenes as they change; the summary takes its
// scores and positions from frames of play. One test pins the results to recorded values, the
// other compares two runs made in the same process.
struct ReplaySummary {
    int frames = 0;
    int games = 0;
    int deaths = 0;
    int score_total = 0;
    int best_score = 0;
    int most_fragments = 0;
    int most_enemies = 0;
    int chain_frames = 0;  // frames in which fragments destroyed a target
    std::uint64_t hash = 1469598103934665603ull;

    void Mix(double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        // Bytes are taken by shifting, lowest first, so the hash does not depend on the machine's
        // byte order. Every bit counts: 0.0 and -0.0 hash differently.
        for (int k = 0; k < 8; ++k) {
            hash ^= (bits >> (8 * k)) & 0xff;
            hash *= 1099511628211ull;
        }
    }
};

ReplaySummary RunReplay(int total_frames) {
    fake::Reset();
    ResetGameState();
    fake::InstallStandardFiles();
    fake::Get().config.record = false;
    fake::Get().config.ms_per_clock_read = 3;
    fake::Get().random_seed = 20261215u;

    ReplaySummary summary;
    std::unique_ptr<Scene_Base> scene = std::make_unique<Scene_Init>();
    for (int frame = 0; frame < total_frames && scene; ++frame) {
        fake::Get().input = ScriptedPlayer(frame, scene.get());
        const auto* before = dynamic_cast<Scene_Main*>(scene.get());
        const int score_before = before != nullptr ? before->score : 0;
        const bool clicking = fake::Get().input.buttons != 0;
        Scene_Base* next = scene->Update();
        if (auto* play = dynamic_cast<Scene_Main*>(scene.get())) {
            ++summary.frames;
            // A click scores at most one point, so with a button down the first point may be the
            // click's own. From 10, a score of 11 then counts as no chain but 12 does; with no
            // button down, 11 is enough.
            if (play->score > score_before + (clicking ? 1 : 0)) ++summary.chain_frames;
            if (next != scene.get()) {
                ++summary.deaths;
                summary.score_total += play->score;
                summary.best_score = std::max(summary.best_score, play->score);
            }
            summary.Mix(Player->x);
            summary.Mix(Player->y);
            for (const auto& enemy : Enemy_List) {
                summary.Mix(enemy->x);
                summary.Mix(enemy->y);
                summary.Mix(enemy->kind);
            }
            for (const auto& bullet : Bullet_List) {
                summary.Mix(bullet->x);
                summary.Mix(bullet->y);
            }
            summary.most_enemies =
                std::max(summary.most_enemies, static_cast<int>(Enemy_List.size()));
            summary.most_fragments =
                std::max(summary.most_fragments, static_cast<int>(Bullet_List.size()));
        }
        if (next != scene.get()) {
            if (dynamic_cast<Scene_Main*>(next) != nullptr) ++summary.games;
            // The old scene is deleted here, so its score has to be read above. A null next scene
            // ends the loop.
            scene.reset(next);
        }
    }
    scene.reset();
    ResetGameState();
    return summary;
}

TEST(Replay, FixedRandomAndInputEndInTheRecordedState) {
    const ReplaySummary s = RunReplay(8000);

    // Ten games, nine of them ended by a fragment reaching the player, with
    // chains along the way.
    EXPECT_EQ(s.games, 10);
    EXPECT_EQ(s.deaths, 9);
    // The other 36 of the 8000 frames went to start-up, title and result screens. The score total
    // leaves out the tenth game, because scores are added on leaving play.
    EXPECT_EQ(s.frames, 7964);
    EXPECT_EQ(s.score_total, 782);
    EXPECT_EQ(s.best_score, 127);
    EXPECT_EQ(s.most_enemies, 28);
    EXPECT_EQ(s.most_fragments, 562);
    EXPECT_EQ(s.chain_frames, 153);
    EXPECT_EQ(s.hash, 14490474302399747313u);
}

TEST(Replay, RunsTheSameTwice) {
    const ReplaySummary a = RunReplay(3000);
    // State that survived the reset after the first run could make this one diverge.
    const ReplaySummary b = RunReplay(3000);
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_EQ(a.score_total, b.score_total);
}

}  // namespace
