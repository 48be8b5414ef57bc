// Replays of ten minutes of play on the fake platform: how large the file is
// and how long verifying it takes. The session is recorded once through the
// real recorder: the scripted player plays game after game, its cursor
// gliding towards the next target every frame as a hand on a mouse does
// (the play scene reads the cursor every frame, so a moving cursor is what a
// real file holds). Verifying re-simulates it with nothing logged.
//
// ORVENHAL_KEEP_REPLAY=FILE keeps a copy of the recording (that is how
// tests/replays/ten_minutes.orvreplay was made).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/game_state.h"
#include "app/replay_sessions.h"
#include "app/scene_loop.h"
#include "fake_platform.h"
#include "scripted_player.h"
#include "summary.h"

namespace {

constexpr int kTenMinutes = 36000;  // frames at 60 a second

std::string g_path;
unsigned long long g_bytes = 0;

void FreshFake() {
    fake::Reset();
    fake::InstallStandardFiles();
    fake::Get().config.record = false;
    Player.reset();
    Enemy_List.clear();
    Bullet_List.clear();
    Enemy_Graphs.clear();
    Effect_Sounds.clear();
    Prev_Mouse = 0;
}

// Keeps the scene of the coming frame for the scripted player.
class CurrentScene final : public orvenhal::SceneWatcher {
public:
    void AfterUpdate(const Scene_Base&, const Scene_Base* next) override { scene = next; }
    const Scene_Base* scene = nullptr;
};

void RecordTenMinutes() {
    g_path =
        (std::filesystem::temp_directory_path() / "orvenhal_bench_ten_minutes.orvreplay").string();
    FreshFake();
    fake::Get().random_seed = 20261216u;
    fake::Get().config.pumps_before_close = kTenMinutes;
    CurrentScene current;
    int frame = 0;
    int cursor_x = 320;
    int cursor_y = 240;
    fake::Get().before_frame = [&](fake::Input& input) {
        input = ScriptedPlayer(frame++, current.scene);
        if (input.buttons == 0) {
            // Glide a fifth of the way to the leftmost target each frame.
            if (const Object_Enemy* target = LeftmostVisibleTarget()) {
                cursor_x += (static_cast<int>(target->x) - cursor_x) / 5;
                cursor_y += (static_cast<int>(target->y) - cursor_y) / 5;
            }
            input.mouse_x = cursor_x;
            input.mouse_y = cursor_y;
        } else {
            cursor_x = input.mouse_x;
            cursor_y = input.mouse_y;
        }
    };
    orvenhal::RunRecording(g_path, stderr, &current);
    fake::Get().before_frame = nullptr;
    g_bytes = std::filesystem::file_size(g_path);
}

void VerifyTenMinutes(benchmark::State& state) {
    std::FILE* sink = std::fopen("/dev/null", "w");
    int status = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FreshFake();
        state.ResumeTiming();
        status = orvenhal::RunVerify(g_path, sink, stderr);
    }
    std::fclose(sink);
    if (status != 0) state.SkipWithError("the recording did not verify");
    state.counters["file_bytes"] = static_cast<double>(g_bytes);
    state.counters["bytes_per_frame"] = static_cast<double>(g_bytes) / kTenMinutes;
}

}  // namespace

BENCHMARK(VerifyTenMinutes)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    RecordTenMinutes();
    std::printf("ten minutes of play (%d frames) recorded in %llu bytes\n", kTenMinutes, g_bytes);
    FreshFake();
    orvenhal::RunVerify(g_path, stdout, stderr);  // the games it holds
    bench::MedianKeeper keeper;
    const bool ok = bench::RunBenchmarks(argc, argv, keeper);
    if (const char* keep = std::getenv("ORVENHAL_KEEP_REPLAY")) {
        std::filesystem::copy_file(g_path, keep, std::filesystem::copy_options::overwrite_existing);
    }
    std::filesystem::remove(g_path);
    return ok ? 0 : 1;
}
