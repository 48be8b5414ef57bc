// The play frame's logic on the scripted fake platform, beside the scalar
// walk over flat arrays (the practical limit of the plain nested walk) and the
// plain walk through the shared-pointer lists, at E targets and F fragments.
// Also the play frame's fragment pass on its own (the target index), the
// frame at ten times the largest load (too big for the walks), and removing
// fragments that left the play area by erasing while walking against
// compacting in one pass. After the run it prints the medians side by side:
// time per frame, time per fragment-target pair, and the frame's ratio to the
// flat scalar walk.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/game_state.h"
#include "fake_platform.h"
#include "game_state_setup.h"
#include "loads.h"
#include "platform/platform.h"
#include "play/hit_test.h"
#include "play/scene_main.h"
#include "play/target_index.h"
#include "summary.h"

namespace {

using bench::Layout;
using Clock = std::chrono::steady_clock;

const std::vector<int> kTargetCounts = {10, 100, 1000};
const std::vector<int> kFragmentCounts = {100, 1000, 10000, 20000};
constexpr int kLargeTargets = 10000;
constexpr int kLargeFragments = 200000;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The fake as a long run sets it: nothing logged, a clock that stands still
// (so pacing never waits), the start-up scene's handles.
void PrepareFakeGame() {
    fake::Reset();
    fake::Get().config.record = false;
    ResetGameState();
    InstallLoadedState();
}

const bench::Load& CachedLoad(Layout layout, int enemies, int fragments) {
    static std::map<std::tuple<Layout, int, int>, bench::Load> loads;
    const auto key = std::make_tuple(layout, enemies, fragments);
    auto found = loads.find(key);
    if (found == loads.end()) {
        found = loads.emplace(key, bench::MakeLoad(layout, enemies, fragments)).first;
    }
    return found->second;
}

// Pairs and hits of the load's pass, counted once on the flat arrays.
bench::FlatResult CountedPass(Layout layout, int enemies, int fragments) {
    static std::map<std::tuple<Layout, int, int>, bench::FlatResult> counted;
    const auto key = std::make_tuple(layout, enemies, fragments);
    auto found = counted.find(key);
    if (found == counted.end()) {
        bench::FlatLoad flat = bench::Flatten(CachedLoad(layout, enemies, fragments));
        found = counted.emplace(key, bench::RunFlatPass(flat, bench::BurstSizes(), true)).first;
    }
    return found->second;
}

void SetPairCounters(benchmark::State& state, const bench::FlatResult& counted) {
    state.counters["pairs"] = static_cast<double>(counted.pairs);
    state.counters["hits"] = static_cast<double>(counted.hits);
}

// One whole play frame, Scene_Main::Update: input, drawing calls on the fake,
// the fragment pass, click, movement and removal, pacing.
void PlayFrame(benchmark::State& state, Layout layout) {
    const int enemies = static_cast<int>(state.range(0));
    const int fragments = static_cast<int>(state.range(1));
    PrepareFakeGame();
    bench::LoadedLists lists(CachedLoad(layout, enemies, fragments));
    const bench::FlatResult counted = CountedPass(layout, enemies, fragments);
    Scene_Main scene;
    for (auto _ : state) {
        lists.Restore();
        scene.frame_count = 1;  // not a spawning frame
        scene.score = 0;
        const auto start = Clock::now();
        Scene_Base* next = scene.Update();
        state.SetIterationTime(Seconds(start, Clock::now()));
        if (next != &scene) {
            delete next;
            state.SkipWithError("a fragment reached the player");
            break;
        }
        if (scene.score != counted.hits) {
            state.SkipWithError("the frame's hits differ from the flat walk's");
            break;
        }
    }
    SetPairCounters(state, counted);
}

// The scalar walk on plain arrays of doubles.
void ScalarFlat(benchmark::State& state, Layout layout) {
    const int enemies = static_cast<int>(state.range(0));
    const int fragments = static_cast<int>(state.range(1));
    const bench::FlatLoad master = bench::Flatten(CachedLoad(layout, enemies, fragments));
    const auto burst_sizes = bench::BurstSizes();
    const bench::FlatResult counted = CountedPass(layout, enemies, fragments);
    bench::FlatLoad flat = master;
    for (auto _ : state) {
        flat.ex = master.ex;  // assignments keep the capacity: no allocation
        flat.ey = master.ey;
        flat.kind = master.kind;
        flat.bx = master.bx;
        flat.by = master.by;
        const auto start = Clock::now();
        const bench::FlatResult result = bench::RunFlatPass(flat, burst_sizes, false);
        state.SetIterationTime(Seconds(start, Clock::now()));
        benchmark::DoNotOptimize(result);
    }
    SetPairCounters(state, counted);
}

// Bursts Enemy_List[j], counts it and plays its sound, as the play frame does.
void BurstForBench(std::size_t j, int& score) {
    Enemy_List[j]->Burst(Bullet_List);
    ++score;
    platform::PlaySound(Effect_Sounds[0], 1, 1);
}

// The fragment pass as a plain nested walk through the shared-pointer lists,
// as the play frame did before the fast pass.
void SharedPtrWalk(benchmark::State& state, Layout layout) {
    const int enemies = static_cast<int>(state.range(0));
    const int fragments = static_cast<int>(state.range(1));
    PrepareFakeGame();
    bench::LoadedLists lists(CachedLoad(layout, enemies, fragments));
    const bench::FlatResult counted = CountedPass(layout, enemies, fragments);
    for (auto _ : state) {
        lists.Restore();
        int score = 0;
        const auto start = Clock::now();
        for (std::size_t i = 0; i < Bullet_List.size(); ++i) {
            const double bx = Bullet_List[i]->x;
            const double by = Bullet_List[i]->y;
            if (IsWithinReach(bx, by, Player->x, Player->y, kDeathReach2)) break;
            for (std::size_t j = 0; j < Enemy_List.size(); ++j) {
                const Object_Enemy& enemy = *Enemy_List[j];
                if (IsWithinReach(bx, by, enemy.x, enemy.y, kChainReach2)) {
                    BurstForBench(j, score);
                    Enemy_List.erase(Enemy_List.begin() + static_cast<std::ptrdiff_t>(j));
                    break;
                }
            }
        }
        state.SetIterationTime(Seconds(start, Clock::now()));
        benchmark::DoNotOptimize(score);
    }
    SetPairCounters(state, counted);
}

// The fragment pass alone, as Scene_Main runs it: the target index built,
// searched and marked, and the targets hit erased in one sweep.
void IndexPass(benchmark::State& state, Layout layout) {
    const int enemies = static_cast<int>(state.range(0));
    const int fragments = static_cast<int>(state.range(1));
    PrepareFakeGame();
    bench::LoadedLists lists(CachedLoad(layout, enemies, fragments));
    const bench::FlatResult counted = CountedPass(layout, enemies, fragments);
    TargetIndex index;
    for (auto _ : state) {
        lists.Restore();
        int score = 0;
        const auto start = Clock::now();
        index.Build(Enemy_List, kChainReach2);
        for (std::size_t i = 0; i < Bullet_List.size(); ++i) {
            const double bx = Bullet_List[i]->x;
            const double by = Bullet_List[i]->y;
            if (IsWithinReach(bx, by, Player->x, Player->y, kDeathReach2)) break;
            const std::size_t j = index.FindFirstWithin(bx, by);
            if (j != TargetIndex::kNone) {
                index.Remove(j);
                BurstForBench(j, score);
            }
        }
        RemoveWhere(Enemy_List, [&index](std::size_t j) { return index.IsRemoved(j); });
        state.SetIterationTime(Seconds(start, Clock::now()));
        if (score != counted.hits) {
            state.SkipWithError("the pass's hits differ from the flat walk's");
            break;
        }
    }
    SetPairCounters(state, counted);
}

// 20,000 fragments of which a share (per mille) leaves the play area in this
// frame, removed by erasing while walking or by compacting in one pass.
void RemoveFragments(benchmark::State& state, bool compact) {
    const int count = 20000;
    const int leaving_per_mille = static_cast<int>(state.range(0));
    PrepareFakeGame();
    std::vector<std::shared_ptr<Object_Bullet>> pool;
    std::vector<Vec2> starts;
    for (int i = 0; i < count; ++i) {
        // Spread evenly through the list; a leaver ends the frame at x 661, past 648.
        const bool leaves = (static_cast<long>(i) * leaving_per_mille) / 1000 !=
                            (static_cast<long>(i + 1) * leaving_per_mille) / 1000;
        starts.push_back(Vec2{leaves ? 660.0 : 320.0, 240.0});
        pool.push_back(std::make_shared<Object_Bullet>(starts.back(), 1, Vec2{1.0, 0.0}));
    }
    std::size_t survivors = 0;
    for (auto _ : state) {
        Bullet_List = pool;
        for (std::size_t i = 0; i < pool.size(); ++i) pool[i]->x = starts[i].x;
        const auto start = Clock::now();
        if (compact) {
            MoveAndRemove(Bullet_List);
        } else {
            for (std::size_t i = 0; i < Bullet_List.size();) {
                if (Bullet_List[i]->Move(nullptr)) {
                    Bullet_List.erase(Bullet_List.begin() + static_cast<std::ptrdiff_t>(i));
                } else {
                    ++i;
                }
            }
        }
        state.SetIterationTime(Seconds(start, Clock::now()));
        survivors = Bullet_List.size();
    }
    state.counters["left"] = static_cast<double>(count) - static_cast<double>(survivors);
}

void ApplyLoads(benchmark::internal::Benchmark* b) {
    b->ArgNames({"E", "F"});
    for (int e : kTargetCounts) {
        for (int f : kFragmentCounts) b->Args({e, f});
    }
    b->Args({500, 5000});
    b->UseManualTime()->Unit(benchmark::kMicrosecond);
}

void RegisterAll() {
    for (Layout layout : {Layout::kRare, Layout::kChains}) {
        const std::string suffix = std::string("/") + bench::LayoutName(layout);
        benchmark::RegisterBenchmark(("PlayFrame" + suffix).c_str(), PlayFrame, layout)
            ->Apply(ApplyLoads);
        benchmark::RegisterBenchmark(("ScalarFlat" + suffix).c_str(), ScalarFlat, layout)
            ->Apply(ApplyLoads);
        benchmark::RegisterBenchmark(("SharedPtrWalk" + suffix).c_str(), SharedPtrWalk, layout)
            ->Apply(ApplyLoads);
        benchmark::RegisterBenchmark(("IndexPass" + suffix).c_str(), IndexPass, layout)
            ->ArgNames({"E", "F"})
            ->Args({1000, 20000})
            ->Args({500, 5000})
            ->Args({100, 1000})
            ->Args({10, 100})
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        // Ten times the targets and fragments: linear growth. The walks would
        // test 2 x 10^9 pairs a frame here; the flat one is run once, to count hits.
        benchmark::RegisterBenchmark(("PlayFrame" + suffix).c_str(), PlayFrame, layout)
            ->ArgNames({"E", "F"})
            ->Args({kLargeTargets, kLargeFragments})
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    for (bool compact : {false, true}) {
        benchmark::RegisterBenchmark(compact ? "RemoveFragments/compact" : "RemoveFragments/erase",
                                     RemoveFragments, compact)
            ->ArgName("leaving_per_mille")
            ->Arg(0)
            ->Arg(10)
            ->Arg(500)
            ->Arg(1000)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
}

std::string LoadArgs(int e, int f) {
    return "E:" + std::to_string(e) + "/F:" + std::to_string(f);
}

void PrintSummary(const bench::MedianKeeper& keeper) {
    std::printf(
        "\nMedians. ns/pair = time / fragment-target pairs tested by the plain walk;"
        " ratio = play frame / flat scalar walk.\n");
    std::printf("%-7s %5s %6s %10s | %10s %10s %10s | %8s %8s %8s | %6s\n", "layout", "E", "F",
                "pairs", "frame ms", "flat ms", "shptr ms", "frame ns", "flat ns", "shptr ns",
                "ratio");
    for (Layout layout : {Layout::kRare, Layout::kChains}) {
        std::vector<std::pair<int, int>> loads;
        for (int e : kTargetCounts) {
            for (int f : kFragmentCounts) loads.emplace_back(e, f);
        }
        loads.emplace_back(500, 5000);
        for (const auto& [e, f] : loads) {
            const std::string tail =
                std::string("/") + bench::LayoutName(layout) + "/" + LoadArgs(e, f);
            const auto frame = keeper.Find("PlayFrame" + tail);
            const auto flat = keeper.Find("ScalarFlat" + tail);
            const auto shared = keeper.Find("SharedPtrWalk" + tail);
            if (!frame || !flat) continue;
            const double pairs = frame->counters.at("pairs");
            const double shared_s = shared ? shared->seconds : 0.0;
            std::printf("%-7s %5d %6d %10.0f | %10.3f %10.3f %10.3f | %8.4f %8.4f %8.4f | %6.2f\n",
                        bench::LayoutName(layout), e, f, pairs, frame->seconds * 1e3,
                        flat->seconds * 1e3, shared_s * 1e3, frame->seconds * 1e9 / pairs,
                        flat->seconds * 1e9 / pairs, shared_s * 1e9 / pairs,
                        frame->seconds / flat->seconds);
        }
    }
    std::printf(
        "\nThe fragment pass alone with the target index (ms; ratio to the flat scalar walk):\n");
    for (Layout layout : {Layout::kRare, Layout::kChains}) {
        for (const auto& [e, f] :
             std::vector<std::pair<int, int>>{{1000, 20000}, {500, 5000}, {100, 1000}, {10, 100}}) {
            const std::string tail =
                std::string("/") + bench::LayoutName(layout) + "/" + LoadArgs(e, f);
            const auto flat = keeper.Find("ScalarFlat" + tail);
            const auto pass = keeper.Find("IndexPass" + tail);
            if (!flat || !pass) continue;
            std::printf("%-7s E=%-5d F=%-6d %9.3f ms (%.3fx)\n", bench::LayoutName(layout), e, f,
                        pass->seconds * 1e3, pass->seconds / flat->seconds);
        }
    }
    std::printf("\nThe play frame at E=%d, F=%d (ms):", kLargeTargets, kLargeFragments);
    for (Layout layout : {Layout::kRare, Layout::kChains}) {
        const auto frame = keeper.Find(std::string("PlayFrame/") + bench::LayoutName(layout) + "/" +
                                       LoadArgs(kLargeTargets, kLargeFragments));
        if (frame) std::printf("  %s %.3f", bench::LayoutName(layout), frame->seconds * 1e3);
    }
    std::printf("\n");
    std::printf(
        "\nRemoving fragments that left, 20,000 in the list (ms; erase while walking vs "
        "compact):\n");
    for (int per_mille : {0, 10, 500, 1000}) {
        const std::string arg = "/leaving_per_mille:" + std::to_string(per_mille);
        const auto erase = keeper.Find("RemoveFragments/erase" + arg);
        const auto compact = keeper.Find("RemoveFragments/compact" + arg);
        if (!erase || !compact) continue;
        std::printf("  %4d per mille leaving: erase %9.3f  compact %7.3f  (%.1fx)\n", per_mille,
                    erase->seconds * 1e3, compact->seconds * 1e3,
                    erase->seconds / compact->seconds);
    }
}

}  // namespace

int main(int argc, char** argv) {
    RegisterAll();
    bench::MedianKeeper keeper;
    if (!bench::RunBenchmarks(argc, argv, keeper)) return 1;
    PrintSummary(keeper);
    return 0;
}
