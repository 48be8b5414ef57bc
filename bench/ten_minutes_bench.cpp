// A simulated ten-minute game (36,000 play frames) on the scripted fake
// platform, to ground the loads of the other benchmarks: how many targets and
// fragments the play frame really sees. The scripted player clicks the
// leftmost visible target every other frame. Its character stands at NaN, so
// no fragment can reach it (the death test still runs for every fragment): a
// real player would not live through the late waves, and the point is to see
// them. Also times each frame's logic, so the worst frames of a long game show.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "app/game_state.h"
#include "app/scene_init.h"
#include "fake_platform.h"
#include "play/scene_main.h"
#include "scripted_player.h"
#include "summary.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFramesPerMinute = 3600;

struct Minute {
    std::size_t most_enemies = 0;
    std::size_t most_fragments = 0;
    double most_pairs = 0.0;  // targets x fragments at the start of a frame
    int most_destroyed = 0;   // targets destroyed in one frame (a click and its chains)
    double worst_ms = 0.0;    // slowest frame's logic
    int score = 0;            // at the end of the minute
};

struct Game {
    std::vector<Minute> minutes;
    std::vector<double> frame_ms;
};

// Press on the leftmost target that is on screen, release on the next frame.
fake::Input ClickPolicy(int frame) {
    fake::Input input;
    if (frame % 2 != 0) return input;
    if (const Object_Enemy* target = LeftmostVisibleTarget()) {
        input.buttons = 1;
        input.mouse_x = static_cast<int>(target->x + target->vx);
        input.mouse_y = static_cast<int>(target->y + target->vy);
    }
    return input;
}

// Start-up and the title screen as the game runs them, then the play scene.
std::unique_ptr<Scene_Main> StartGame(unsigned seed) {
    fake::Reset();
    fake::InstallStandardFiles();
    fake::Get().config.record = false;
    fake::Get().random_seed = seed;
    std::unique_ptr<Scene_Base> scene = std::make_unique<Scene_Init>();
    for (int frame = 0; frame < 10; ++frame) {
        fake::Get().input.buttons = frame % 2;  // fresh clicks for the title
        Scene_Base* next = scene->Update();
        if (auto* play = dynamic_cast<Scene_Main*>(next)) {
            scene.reset();  // the title screen
            return std::unique_ptr<Scene_Main>(play);
        }
        if (next != scene.get()) scene.reset(next);
    }
    return nullptr;
}

Game PlayTenMinutes(unsigned seed) {
    Game game;
    std::unique_ptr<Scene_Main> play = StartGame(seed);
    if (!play) return game;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Player->x = nan;
    Player->y = nan;
    game.minutes.resize(10);
    game.frame_ms.reserve(10 * kFramesPerMinute);
    for (int frame = 0; frame < 10 * kFramesPerMinute; ++frame) {
        Minute& minute = game.minutes[static_cast<std::size_t>(frame / kFramesPerMinute)];
        minute.most_enemies = std::max(minute.most_enemies, Enemy_List.size());
        minute.most_fragments = std::max(minute.most_fragments, Bullet_List.size());
        minute.most_pairs =
            std::max(minute.most_pairs, static_cast<double>(Enemy_List.size()) *
                                            static_cast<double>(Bullet_List.size()));
        fake::Get().input = ClickPolicy(frame);
        const int score_before = play->score;
        const auto start = Clock::now();
        Scene_Base* next = play->Update();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (next != play.get()) {  // cannot happen with the player at NaN
            delete next;
            break;
        }
        game.frame_ms.push_back(ms);
        minute.worst_ms = std::max(minute.worst_ms, ms);
        minute.most_destroyed = std::max(minute.most_destroyed, play->score - score_before);
        minute.score = play->score;
    }
    play.reset();
    Player.reset();
    Enemy_List.clear();
    Bullet_List.clear();
    return game;
}

std::vector<Game> g_games;

void TenMinuteGame(benchmark::State& state) {
    const auto seed = static_cast<unsigned>(state.range(0));
    Game game;
    for (auto _ : state) game = PlayTenMinutes(seed);
    if (game.minutes.empty()) {
        state.SkipWithError("the game did not start");
        return;
    }
    Minute peak;
    for (const Minute& m : game.minutes) {
        peak.most_enemies = std::max(peak.most_enemies, m.most_enemies);
        peak.most_fragments = std::max(peak.most_fragments, m.most_fragments);
        peak.most_pairs = std::max(peak.most_pairs, m.most_pairs);
        peak.worst_ms = std::max(peak.worst_ms, m.worst_ms);
        peak.most_destroyed = std::max(peak.most_destroyed, m.most_destroyed);
    }
    state.counters["frames"] = static_cast<double>(game.frame_ms.size());
    state.counters["peak_E"] = static_cast<double>(peak.most_enemies);
    state.counters["peak_F"] = static_cast<double>(peak.most_fragments);
    state.counters["peak_ExF"] = peak.most_pairs;
    state.counters["worst_frame_ms"] = peak.worst_ms;
    state.counters["most_destroyed"] = peak.most_destroyed;
    state.counters["score"] = game.minutes.back().score;
    g_games.push_back(std::move(game));
}

void PrintMinutes() {
    for (std::size_t g = 0; g < g_games.size(); ++g) {
        const Game& game = g_games[g];
        std::vector<double> sorted = game.frame_ms;
        std::sort(sorted.begin(), sorted.end());
        const auto at = [&](double q) {
            return sorted.empty() ? 0.0 : sorted[static_cast<std::size_t>(q * (sorted.size() - 1))];
        };
        std::printf(
            "\nGame %zu: frame logic median %.3f ms, 99th percentile %.3f ms, 99.9th %.3f ms,"
            " worst %.3f ms\n",
            g + 1, at(0.5), at(0.99), at(0.999), at(1.0));
        std::printf(
            "minute  most targets  most fragments  most targets x fragments"
            "  most destroyed in a frame  worst frame ms   score\n");
        for (std::size_t m = 0; m < game.minutes.size(); ++m) {
            const Minute& minute = game.minutes[m];
            std::printf("%6zu  %12zu  %14zu  %24.0f  %25d  %14.3f  %6d\n", m + 1,
                        minute.most_enemies, minute.most_fragments, minute.most_pairs,
                        minute.most_destroyed, minute.worst_ms, minute.score);
        }
    }
}

}  // namespace

BENCHMARK(TenMinuteGame)
    ->ArgName("seed")
    ->Arg(5489)
    ->Arg(20261215)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    bench::MedianKeeper keeper;
    if (!bench::RunBenchmarks(argc, argv, keeper)) return 1;
    PrintMinutes();
    return 0;
}
