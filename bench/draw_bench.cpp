// Drawing a play frame with the SDL backend: the game's own Scene_Main::Draw
// (clear, the score text, the player, E targets, F fragments, present) with
// the real pictures from img/, on SDL's software renderer and dummy video
// driver. Run it from the folder that holds img/.
//
// PresentScreen sleeps until the next refresh is due when vsync does not
// block; a frame drawn after the schedule has lapsed (two refresh periods
// since the last present) is not held back. Each measured frame therefore
// starts after such a pause, so the time is the drawing work alone, the part
// that counts against the 16 ms frame.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/game_state.h"
#include "loads.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"
#include "play/scene_main.h"
#include "summary.h"

namespace {

using Clock = std::chrono::steady_clock;

// Longer than two refresh periods at the slowest refresh the backend assumes (30 Hz).
constexpr auto kScheduleLapse = std::chrono::milliseconds(70);

// Starts the platform and loads the pictures as the game's start-up does,
// under a caption of its own so that a running game does not stop it.
bool StartPlatform() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    platform::SetWindowTitle("Orvenhal draw benchmark");
    platform::ChangeWindowMode(true);
    platform::EnableLogFile(0);
    if (platform::InitPlatform() != 0) return false;
    platform::SelectBackBuffer(-2);
    My_Graph = platform::LoadImageFile("img/my.png", 0);
    Bullet_Graph = platform::LoadImageFile("img/bullet.png", 0);
    Enemy_Graphs.assign(5, -1);
    platform::LoadImageStrip("img/enemy.png", 5, 5, 1, 32, 32, Enemy_Graphs.data(), 0);
    for (int handle : Enemy_Graphs) {
        if (handle < 0) return false;
    }
    return My_Graph >= 0 && Bullet_Graph >= 0;
}

std::string RendererName() {
    SDL_RendererInfo info;
    SDL_Renderer* renderer = platform::sdl::CurrentRenderer();
    if (renderer == nullptr || SDL_GetRendererInfo(renderer, &info) != 0) return "none";
    return info.name;
}

void DrawFrame(benchmark::State& state) {
    const int enemies = static_cast<int>(state.range(0));
    const int fragments = static_cast<int>(state.range(1));
    bench::LoadedLists lists(bench::MakeLoad(bench::Layout::kRare, enemies, fragments));
    Scene_Main scene;
    scene.score = 12345;
    for (auto _ : state) {
        std::this_thread::sleep_for(kScheduleLapse);
        const auto start = Clock::now();
        scene.Draw();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void ApplyLoads(benchmark::internal::Benchmark* b) {
    b->ArgNames({"E", "F"});
    for (int e : {10, 100, 1000}) {
        for (int f : {100, 1000, 10000, 20000}) b->Args({e, f});
    }
    b->Args({500, 5000});
    // Each frame waits out the present schedule first: a fixed count keeps the run short.
    b->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(DrawFrame)->Apply(ApplyLoads);

}  // namespace

int main(int argc, char** argv) {
    if (!StartPlatform()) {
        std::fprintf(stderr, "cannot start SDL or load img/*.png; run from the repository root\n");
        platform::ShutdownPlatform();
        return 1;
    }
    benchmark::AddCustomContext("renderer", RendererName());
    benchmark::AddCustomContext("video driver", SDL_GetCurrentVideoDriver());
    bench::MedianKeeper keeper;
    const bool ok = bench::RunBenchmarks(argc, argv, keeper);
    platform::ShutdownPlatform();
    return ok ? 0 : 1;
}
