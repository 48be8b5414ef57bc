// An hour of play (216,000 play frames at 60 a second) on the fake platform,
// through start-up, title, play, result and title again, with a scripted
// player that clicks targets, dodges fragments and, once a game has lasted its
// planned length, walks into a fragment so that a new game starts (a single
// game that never ends grows its waves without bound by design).
//
// What must hold for the whole hour:
//   - every game starts on the same heap: the same number of live blocks and
//     bytes, apart from the storage the two lists keep for reuse. An object,
//     scene or buffer leaked by a game shows here;
//   - during play, every heap block is explained by what is in play: live
//     blocks = that same start-of-game count + targets + fragments + the two
//     lists' storage + the player (object and control block), give or take a
//     few working buffers the play scene keeps (its target index). A leak
//     inside a game, or anything that piles up from frame to frame, breaks
//     this within frames;
//   - after the run everything is released again.
// Peak targets, fragments, heap and the time per frame, window by window, are
// printed for the record; no time is asserted.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <vector>

#include "app/game_state.h"
#include "app/scene_init.h"
#include "fake_platform.h"
#include "heap_counter.h"
#include "platform/platform.h"
#include "play/scene_main.h"
#include "screens/scene_score.h"
#include "screens/scene_title.h"

#ifndef ORVENHAL_SOAK_PLAY_FRAMES
#define ORVENHAL_SOAK_PLAY_FRAMES 216000
#endif

namespace {

constexpr int kPlayFrames = ORVENHAL_SOAK_PLAY_FRAMES;
constexpr int kWindows = 10;  // the run is reported in ten equal slices
// Planned lengths of successive games, in frames (30 s to 3 min), repeated.
constexpr std::array<int, 7> kGameLengths = {3600, 5400, 1800, 10800, 2700, 7200, 4500};
constexpr int kClickEvery = 8;       // frames between presses: 7.5 clicks a second
constexpr double kSafeClick = 90.0;  // never burst a target closer than this to the player
constexpr int kLookAhead = 8;        // frames the dodge looks ahead
// Heap blocks the play scene may hold beyond the objects and lists: working
// buffers of its own, kept from frame to frame.
constexpr long long kSceneBuffers = 8;

struct Window {
    int frames = 0;
    int peak_enemies = 0;
    int peak_fragments = 0;
    long long peak_blocks = 0;
    long long peak_bytes = 0;
    long long pair_tests = 0;  // fragments x targets at the start of each frame, summed
    double cpu_seconds = 0.0;
    long rss_kib = 0;
};

struct Totals {
    int play_frames = 0;
    int games = 0;
    int planned_deaths = 0;   // the player walked into a fragment on purpose
    int surprise_deaths = 0;  // the dodge failed
    long long click_kills = 0;
    long long chain_kills = 0;
    int peak_enemies = 0;
    int peak_fragments = 0;
    int longest_game = 0;
    int best_score = 0;
};

long ResidentKib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The closest approach, over the next frames, of the fragments `near` to
// a player who keeps stepping (dx, dy) from there, clamped to the window as
// the game clamps it. Fragment and player positions are those that the death
// test will see at the start of each coming frame.
double ClosestApproach(const std::array<const Object_Bullet*, 256>& near, std::size_t count,
                       double px, double py, double dx, double dy) {
    double closest = 1e18;
    for (std::size_t k = 0; k < count; ++k) {
        const Object_Bullet& fragment = *near[k];
        double x = px;
        double y = py;
        for (int t = 1; t <= kLookAhead; ++t) {
            x = std::clamp(x + dx, 0.0, 640.0);
            y = std::clamp(y + dy, 0.0, 480.0);
            const double ex = fragment.x + fragment.vx * t - x;
            const double ey = fragment.y + fragment.vy * t - y;
            // Nearer frames weigh more: a miss four frames ahead can still be dodged.
            closest = std::min(closest, (ex * ex + ey * ey) * (1.0 + 0.15 * (t - 1)));
        }
    }
    return closest;
}

void Press(fake::Input& input, int dx, int dy) {
    if (dx < 0) input.keys[30] = 1;  // A
    if (dx > 0) input.keys[32] = 1;  // D
    if (dy < 0) input.keys[17] = 1;  // W
    if (dy > 0) input.keys[31] = 1;  // S
}

// The player's input for the next frame, from what is on screen. The policy
// allocates nothing, so every heap block counted during the run is the game's.
fake::Input Policy(long long frame, const Scene_Base* scene, int planned_length) {
    fake::Input input;
    const auto* play = dynamic_cast<const Scene_Main*>(scene);
    if (play == nullptr) {
        input.buttons = static_cast<int>(frame % 2);  // fresh clicks on the screens
        return input;
    }
    const double px = Player->x;
    const double py = Player->y;

    if (play->frame_count >= planned_length) {
        // Time to go: walk into the nearest fragment, or burst something to make some.
        const Object_Bullet* nearest = nullptr;
        double best = 1e18;
        for (const auto& fragment : Bullet_List) {
            const double d =
                (fragment->x - px) * (fragment->x - px) + (fragment->y - py) * (fragment->y - py);
            if (d < best) {
                best = d;
                nearest = fragment.get();
            }
        }
        if (nearest != nullptr) {
            Press(input,
                  nearest->x < px - 1   ? -1
                  : nearest->x > px + 1 ? 1
                                        : 0,
                  nearest->y < py - 1   ? -1
                  : nearest->y > py + 1 ? 1
                                        : 0);
        }
    } else {
        // Dodge: of the nine steps, take the one that keeps fragments furthest
        // away; among safe ones, drift back towards the left middle, where
        // targets are few and there is room to move.
        const double home_x = 120.0 + 60.0 * ((play->frame_count / 240) % 3);
        const double home_y = 240.0 + 120.0 * (((play->frame_count / 300) % 3) - 1);
        // Fragments fly at most 6.8 pixels a frame: only those within reach
        // of the look-ahead matter.
        std::array<const Object_Bullet*, 256> near{};
        std::size_t count = 0;
        for (const auto& fragment : Bullet_List) {
            if (std::abs(fragment->x - px) <= 96.0 && std::abs(fragment->y - py) <= 96.0 &&
                count < near.size()) {
                near[count++] = fragment.get();
            }
        }
        int best_dx = 0;
        int best_dy = 0;
        double best_score = -1e18;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const double approach =
                    std::min(ClosestApproach(near, count, px, py, 4.0 * dx, 4.0 * dy), 400.0);
                const double hx = std::clamp(px + 4.0 * dx, 0.0, 640.0) - home_x;
                const double hy = std::clamp(py + 4.0 * dy, 0.0, 480.0) - home_y;
                const double score = approach * 100.0 - (hx * hx + hy * hy) * 0.01;
                if (score > best_score) {
                    best_score = score;
                    best_dx = dx;
                    best_dy = dy;
                }
            }
        }
        Press(input, best_dx, best_dy);
    }

    if (frame % kClickEvery == 0) {
        // Click the leftmost visible target that is far enough from the player.
        const Object_Enemy* target = nullptr;
        for (const auto& enemy : Enemy_List) {
            if (enemy->x < 8.0 || enemy->x > 632.0 || enemy->y < 8.0 || enemy->y > 472.0) continue;
            const double d2 = (enemy->x - px) * (enemy->x - px) + (enemy->y - py) * (enemy->y - py);
            if (d2 < kSafeClick * kSafeClick) continue;
            if (target == nullptr || enemy->x < target->x) target = enemy.get();
        }
        if (target != nullptr) {
            input.buttons = 1;
            input.mouse_x = static_cast<int>(target->x);
            input.mouse_y = static_cast<int>(target->y);
        }
    }
    return input;
}

// Heap blocks the game must hold for what is in play now, beyond a constant.
long long BlocksInPlay() {
    return static_cast<long long>(Enemy_List.size() + Bullet_List.size()) +
           (Enemy_List.capacity() > 0 ? 1 : 0) + (Bullet_List.capacity() > 0 ? 1 : 0) +
           (Player ? 2 : 0);
}

void ReleaseGameState() {
    std::vector<int>().swap(Enemy_Graphs);
    std::vector<int>().swap(Effect_Sounds);
    std::vector<std::shared_ptr<Object_Bullet>>().swap(Bullet_List);
    std::vector<std::shared_ptr<Object_Enemy>>().swap(Enemy_List);
    Player.reset();
    My_Graph = Bullet_Graph = Title_Graph = Bgm_Sound = -1;
    Prev_Mouse = 0;
}

TEST(LongPlay, AnHourOfPlayKeepsTheHeapExplainedByWhatIsInPlay) {
    ReleaseGameState();
    fake::Reset();
    const soak::HeapCount before_run = soak::LiveHeap();

    fake::InstallStandardFiles();
    fake::Get().config.record = false;
    fake::Get().config.ms_per_clock_read = 3;
    fake::Get().random_seed = 20270101u;

    std::array<Window, kWindows> windows{};
    const int window_frames = (kPlayFrames + kWindows - 1) / kWindows;
    Totals totals;

    // Blocks beyond those BlocksInPlay explains, and bytes beyond the lists'
    // storage, when the first game started.
    long long start_blocks = -1;
    long long start_bytes = -1;
    int game_start_mismatches = 0;
    long long first_excess_frame = -1;
    long long excess_blocks = 0;
    int planned_length = kGameLengths[0];
    double window_cpu_start = CpuSeconds();

    std::unique_ptr<Scene_Base> scene = std::make_unique<Scene_Init>();
    long long frame = 0;
    // Like the scene loop: pump, then Update; the fake never reports a close.
    while (totals.play_frames < kPlayFrames) {
        ASSERT_EQ(platform::PumpMessages(), 0);
        fake::Get().input = Policy(frame, scene.get(), planned_length);
        auto* play = dynamic_cast<Scene_Main*>(scene.get());
        const int score_before = play != nullptr ? play->score : 0;
        const bool fresh_click = Prev_Mouse == 0 && (fake::Get().input.buttons & 1) != 0;
        const int enemies_before = static_cast<int>(Enemy_List.size());
        const int fragments_before = static_cast<int>(Bullet_List.size());

        Scene_Base* next = scene->Update();
        ++frame;

        if (play != nullptr) {
            Window& w = windows[static_cast<std::size_t>(totals.play_frames / window_frames)];
            ++w.frames;
            ++totals.play_frames;
            w.pair_tests += static_cast<long long>(enemies_before) * fragments_before;
            // The policy presses only over a target, and a click takes at
            // most one; every other kill is a chain (near enough: a chain can
            // take the clicked target first).
            const int kills = play->score - score_before;
            const int by_click = fresh_click && kills > 0 ? 1 : 0;
            totals.click_kills += by_click;
            totals.chain_kills += kills - by_click;
            const int enemies = static_cast<int>(Enemy_List.size());
            const int fragments = static_cast<int>(Bullet_List.size());
            w.peak_enemies = std::max(w.peak_enemies, enemies);
            w.peak_fragments = std::max(w.peak_fragments, fragments);
            if (next != play) {
                totals.best_score = std::max(totals.best_score, play->score);
                totals.longest_game = std::max(totals.longest_game, play->frame_count);
                if (play->frame_count >= planned_length) {
                    ++totals.planned_deaths;
                } else {
                    ++totals.surprise_deaths;
                }
            }
        }
        const bool starting_game =
            next != scene.get() && dynamic_cast<Scene_Main*>(next) != nullptr;
        if (next != scene.get()) scene.reset(next);
        ASSERT_TRUE(scene) << "only start-up ends the loop, and it did not fail";

        // The heap, after the frame and any change of scene.
        const soak::HeapCount heap = soak::LiveHeap();
        const long long extra_blocks = heap.blocks - BlocksInPlay();
        if (starting_game) {
            ++totals.games;
            planned_length =
                kGameLengths[static_cast<std::size_t>(totals.games - 1) % kGameLengths.size()];
            const long long bytes = heap.bytes -
                                    static_cast<long long>(soak::BlockSize(Enemy_List.data())) -
                                    static_cast<long long>(soak::BlockSize(Bullet_List.data()));
            if (start_blocks < 0) {
                start_blocks = extra_blocks;
                start_bytes = bytes;
            } else if (extra_blocks != start_blocks || bytes != start_bytes) {
                ++game_start_mismatches;
            }
        } else if (start_blocks >= 0 && extra_blocks > start_blocks + kSceneBuffers &&
                   first_excess_frame < 0) {
            first_excess_frame = frame;
            excess_blocks = extra_blocks - start_blocks;
        }
        if (totals.play_frames > 0) {
            const std::size_t index =
                static_cast<std::size_t>((totals.play_frames - 1) / window_frames);
            Window& w = windows[index];
            w.peak_blocks = std::max(w.peak_blocks, heap.blocks);
            w.peak_bytes = std::max(w.peak_bytes, heap.bytes);
            if (totals.play_frames % window_frames == 0 || totals.play_frames == kPlayFrames) {
                if (w.rss_kib == 0) {
                    const double now = CpuSeconds();
                    w.cpu_seconds = now - window_cpu_start;
                    window_cpu_start = now;
                    w.rss_kib = ResidentKib();
                }
            }
        }
    }
    scene.reset();

    for (const Window& w : windows) {
        totals.peak_enemies = std::max(totals.peak_enemies, w.peak_enemies);
        totals.peak_fragments = std::max(totals.peak_fragments, w.peak_fragments);
    }
    std::printf(
        "long play: %d play frames in %lld frames, %d games (%d planned deaths, %d dodges "
        "failed)\n",
        totals.play_frames, frame, totals.games, totals.planned_deaths, totals.surprise_deaths);
    std::printf("  kills: %lld by click, %lld by chain; best score %d; longest game %d frames\n",
                totals.click_kills, totals.chain_kills, totals.best_score, totals.longest_game);
    std::printf("  peak targets %d, peak fragments %d\n", totals.peak_enemies,
                totals.peak_fragments);
    std::printf(
        "  window  frames  targets  fragments  pairs/frame  heap blocks  heap KiB  RSS KiB  "
        "us/frame\n");
    for (std::size_t k = 0; k < windows.size(); ++k) {
        const Window& w = windows[k];
        if (w.frames == 0) continue;
        std::printf("  %6zu  %6d  %7d  %9d  %11lld  %11lld  %8lld  %7ld  %8.1f\n", k + 1, w.frames,
                    w.peak_enemies, w.peak_fragments, w.pair_tests / w.frames, w.peak_blocks,
                    w.peak_bytes / 1024, w.rss_kib, w.cpu_seconds * 1e6 / w.frames);
    }
    std::fflush(stdout);

    EXPECT_EQ(totals.play_frames, kPlayFrames);
    // The script really played: many games, clicks and chains, each window busy.
    EXPECT_GE(totals.games, kPlayFrames / 20000);
    EXPECT_GT(totals.click_kills, kPlayFrames / 100);
    EXPECT_GT(totals.chain_kills, kPlayFrames / 1000);
    for (const Window& w : windows) {
        EXPECT_GT(w.peak_enemies, 0);
        EXPECT_GT(w.peak_fragments, 0);
    }

    EXPECT_EQ(game_start_mismatches, 0)
        << "of " << totals.games << " games started on a different heap";
    EXPECT_EQ(first_excess_frame, -1)
        << "at frame " << first_excess_frame << " the game held " << excess_blocks
        << " heap blocks more than what is in play explains";

    ReleaseGameState();
    fake::Reset();
    const soak::HeapCount after_run = soak::LiveHeap();
    EXPECT_EQ(after_run.blocks, before_run.blocks) << "blocks left behind by the run";
    EXPECT_EQ(after_run.bytes, before_run.bytes);
    // Recorded last: gtest keeps the properties on the heap.
    ::testing::Test::RecordProperty("peak_targets", totals.peak_enemies);
    ::testing::Test::RecordProperty("peak_fragments", totals.peak_fragments);
}

}  // namespace
