// Drawing a play frame with the SDL backend: the game's own Scene_Main::Draw
// (clear, the score text, the player, E targets, F fragments, present) with
// the real pictures from img/, on SDL's software renderer and dummy video
// driver, in the 640 x 480 window and in bigger ones. Run it from the folder
// that holds img/.
//
// PresentScreen sleeps until the next refresh is due when vsync does not
// block; a frame drawn after the schedule has lapsed (two refresh periods
// since the last present) is not held back. Each measured frame therefore
// starts after such a pause, so the time is the drawing work alone, the part
// that counts against the 16 ms frame.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <time.h>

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
    Text_Color = platform::MakeColor(255, 255, 255);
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

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Moves every fragment one pixel right or back, in turn: each frame differs
// from the one on screen, as in play (the present skips a frame identical to
// the last one), and the load stays where it was.
void NextFrame(bool& moved_right) {
    moved_right = !moved_right;
    const double step = moved_right ? 1.0 : -1.0;
    for (const auto& fragment : Bullet_List) fragment->x += step;
}

void DrawFrame(benchmark::State& state) {
    const int enemies = static_cast<int>(state.range(0));
    const int fragments = static_cast<int>(state.range(1));
    bench::LoadedLists lists(bench::MakeLoad(bench::Layout::kRare, enemies, fragments));
    Scene_Main scene;
    scene.score = 12345;
    bool moved_right = false;
    for (auto _ : state) {
        std::this_thread::sleep_for(kScheduleLapse);
        NextFrame(moved_right);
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

// The same frame at E=1000, F=20000 in a window of W x H pixels: the game
// still draws its 640 x 480 picture, and the present scales it (2x at
// 1280 x 960 and 1920 x 1080, 4x at 3840 x 2160; fitted sharp at 1366 x 768
// and 1280 x 800, enlarged to 2x and reduced) and paints the bars black.
void DrawFrameInWindow(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    SDL_Window* window = platform::sdl::CurrentWindow();
    SDL_SetWindowSize(window, width, height);
    platform::PumpMessages();  // the renderer takes the new size from the event
    bench::LoadedLists lists(bench::MakeLoad(bench::Layout::kRare, 1000, 20000));
    Scene_Main scene;
    scene.score = 12345;
    bool moved_right = false;
    scene.Draw();  // the first present at this size makes the window's new surface
    double thread_cpu = 0.0;
    for (auto _ : state) {
        std::this_thread::sleep_for(kScheduleLapse);
        NextFrame(moved_right);
        const double cpu_start = ThreadCpuSeconds();
        const auto start = Clock::now();
        scene.Draw();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        thread_cpu += ThreadCpuSeconds() - cpu_start;
    }
    // The drawing thread's own CPU time per frame: on a busy machine steadier
    // than the wall time, which counts waiting for a core.
    state.counters["frame_cpu_ms"] = thread_cpu / static_cast<double>(state.iterations()) * 1e3;
    // The size the frames were presented at: the renderer's output with the
    // frame texture set aside for a moment.
    SDL_Renderer* renderer = platform::sdl::CurrentRenderer();
    SDL_Texture* frame = SDL_GetRenderTarget(renderer);
    SDL_SetRenderTarget(renderer, nullptr);
    int drawn_width = 0;
    int drawn_height = 0;
    SDL_GetRendererOutputSize(renderer, &drawn_width, &drawn_height);
    SDL_SetRenderTarget(renderer, frame);
    if (drawn_width != width || drawn_height != height) {
        state.SkipWithError(
            ("presented at " + std::to_string(drawn_width) + " x " + std::to_string(drawn_height))
                .c_str());
    }
    SDL_SetWindowSize(window, 640, 480);
    platform::PumpMessages();
}

BENCHMARK(DrawFrameInWindow)
    ->ArgNames({"W", "H"})
    ->Args({640, 480})
    ->Args({1280, 960})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Args({1366, 768})
    ->Args({1280, 800})
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
