// Making, restoring and flattening the benchmark loads.
#include "loads.h"

#include <algorithm>
#include <random>
#include <utility>

#include "app/game_state.h"

namespace bench {
namespace {

constexpr double kWidth = 640.0;
constexpr double kHeight = 480.0;
constexpr int kStackSize = 5;
// Fragments other than the chains' triggers keep farther than this from every
// target (squared pixels), and farther than kPlayerClear2 from the player.
constexpr double kTargetClear2 = 4.0;
constexpr double kPlayerClear2 = 400.0;

double Distance2(double ax, double ay, double bx, double by) {
    const double dx = ax - bx;
    const double dy = ay - by;
    return dx * dx + dy * dy;
}

// A target as the play frame spawns them: vx from -4 to 0, vy from -4 to 4,
// in hundredths.
Body RandomTarget(std::mt19937& random, double x, double y) {
    std::uniform_int_distribution<int> kind(0, 4);
    std::uniform_int_distribution<int> r1(0, 400);
    std::uniform_int_distribution<int> r2(0, 800);
    // The braces evaluate their draws left to right, so the order taken from the engine is fixed.
    // Draws of 250 and 650 give vx -2.5 and vy 2.5.
    return Body{x, y, -r1(random) / 100.0, (r2(random) - 400) / 100.0, kind(random)};
}

// A fragment flying as burst fragments do: a direction of one of the patterns
// times its ring, 1 to 3.
Body RandomFragment(std::mt19937& random, double x, double y) {
    static constexpr std::array<std::pair<int, int>, 16> kDirections = {{{-1, 0},
                                                                         {1, 0},
                                                                         {0, -1},
                                                                         {0, 1},
                                                                         {-1, -1},
                                                                         {-1, 1},
                                                                         {1, -1},
                                                                         {1, 1},
                                                                         {-2, -1},
                                                                         {-2, 1},
                                                                         {2, -1},
                                                                         {2, 1},
                                                                         {-1, -2},
                                                                         {-1, 2},
                                                                         {1, -2},
                                                                         {1, 2}}};
    std::uniform_int_distribution<std::size_t> direction(0, kDirections.size() - 1);
    std::uniform_int_distribution<int> ring(1, 3);
    const auto [dx, dy] = kDirections[direction(random)];
    const int r = ring(random);
    // Direction (2, -1) on ring 3 gives a velocity of (6, -3).
    return Body{x, y, static_cast<double>(dx * r), static_cast<double>(dy * r), 0};
}

// Cells of 4 x 4 pixels holding the targets, so that clearing a fragment of
// every target does not take E x F tests per load.
class TargetGrid {
public:
    explicit TargetGrid(const std::vector<Body>& targets) {
        for (const Body& t : targets) cells_[Cell(t.x, t.y)].push_back({t.x, t.y});
    }
    // Looks only at the point's own cell and its eight neighbours, so reach2 must not exceed 16,
    // the square of a cell's side. The point (10, 9) falls in column 2, row 2, so columns and rows
    // 1 to 3 are searched.
    bool AnyWithin(double x, double y, double reach2) const {
        const int cx = static_cast<int>(x / kCell);
        const int cy = static_cast<int>(y / kCell);
        for (int gy = cy - 1; gy <= cy + 1; ++gy) {
            for (int gx = cx - 1; gx <= cx + 1; ++gx) {
                // Without this test, column -1 would read the last cell of the row above.
                if (gx < 0 || gy < 0 || gx >= kAcross || gy >= kDown) continue;
                for (const Vec2& t : cells_[static_cast<std::size_t>(gy * kAcross + gx)]) {
                    if (Distance2(x, y, t.x, t.y) <= reach2) return true;
                }
            }
        }
        return false;
    }

private:
    static constexpr double kCell = 4.0;
    // The extra column and row take targets that jitter pushes past the far edge: x 640.2 falls in
    // column 160, the last. At the near edge the cast truncates toward zero, so x -0.3 lands in
    // column 0.
    static constexpr int kAcross = static_cast<int>(kWidth / kCell) + 1;
    static constexpr int kDown = static_cast<int>(kHeight / kCell) + 1;
    static std::size_t Cell(double x, double y) {
        return static_cast<std::size_t>(static_cast<int>(y / kCell) * kAcross +
                                        static_cast<int>(x / kCell));
    }
    std::array<std::vector<Vec2>, static_cast<std::size_t>(kAcross* kDown)> cells_;
};

}  // namespace

const char* LayoutName(Layout layout) {
    return layout == Layout::kRare ? "rare" : "chains";
}

// All draws come from one engine in sequence, so adding, dropping or reordering one changes what
// is made after it. Targets come first because fragments are placed against the finished set of
// them.
Load MakeLoad(Layout layout, int enemies, int fragments, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> across(0.0, kWidth);
    std::uniform_real_distribution<double> down(0.0, kHeight);
    Load load;
    load.player = Vec2{100.0, 240.0};

    std::vector<Vec2> triggers;
    if (layout == Layout::kChains) {
        // About a quarter of the targets go into stacks: 1000 give 50 stacks holding 250. Ten give
        // 0, raised to 1. With fewer than five targets the loop makes no stack and no trigger.
        const int stacks = std::max(1, enemies / 20);
        // Two targets of a stack differ by at most 0.6 on each axis, a squared distance of 0.72,
        // inside the 1.0 that counts as a hit. Fragments burst at one centre therefore reach the
        // rest of the stack.
        std::uniform_real_distribution<double> jitter(-0.3, 0.3);
        for (int s = 0; s < stacks && static_cast<int>(load.enemies.size()) + kStackSize <= enemies;
             ++s) {
            double x = 0.0;
            double y = 0.0;
            do {
                x = across(random);
                y = down(random);
            } while (Distance2(x, y, load.player.x, load.player.y) <= kPlayerClear2);
            for (int k = 0; k < kStackSize; ++k) {
                load.enemies.push_back(
                    RandomTarget(random, x + jitter(random), y + jitter(random)));
            }
            triggers.push_back({load.enemies.back().x, load.enemies.back().y});
        }
    }
    while (static_cast<int>(load.enemies.size()) < enemies) {
        load.enemies.push_back(RandomTarget(random, across(random), down(random)));
    }
    // Stacks scattered through the list, so erases happen all along it.
    std::shuffle(load.enemies.begin(), load.enemies.end(), random);

    const TargetGrid grid(load.enemies);
    // Triggers count toward the total: chains with 1000 targets and 20000 fragments place 19950
    // here. Refused points are drawn again, so the loop ends only if the targets leave free area.
    while (static_cast<int>(load.fragments.size() + triggers.size()) < fragments) {
        const double x = across(random);
        const double y = down(random);
        if (grid.AnyWithin(x, y, kTargetClear2)) continue;
        if (Distance2(x, y, load.player.x, load.player.y) <= kPlayerClear2) continue;
        load.fragments.push_back(RandomFragment(random, x, y));
    }
    // Triggers bypass the clearance test, which would refuse them for lying on a target. All are
    // added, even if there are more of them than the fragments asked for.
    for (const Vec2& t : triggers) load.fragments.push_back(RandomFragment(random, t.x, t.y));
    std::shuffle(load.fragments.begin(), load.fragments.end(), random);
    return load;
}

std::array<int, 5> BurstSizes() {
    std::array<int, 5> sizes{};
    for (int kind = 0; kind < 5; ++kind) {
        std::vector<std::shared_ptr<Object_Bullet>> fragments;
        // The local list starts empty for each kind, so its size is the number appended.
        Object_Enemy(Vec2{0.0, 0.0}, kind, -1, Vec2{0.0, 0.0}).Burst(fragments);
        sizes[static_cast<std::size_t>(kind)] = static_cast<int>(fragments.size());
    }
    return sizes;
}

// The members keep their own pointers to the objects, so erasing from the global lists during a
// frame destroys none of them. The parameter has been moved from, so the body must read load_.
LoadedLists::LoadedLists(Load load) : load_(std::move(load)) {
    for (const Body& e : load_.enemies) {
        enemies_.push_back(std::make_shared<Object_Enemy>(
            Vec2{e.x, e.y}, e.kind, Enemy_Graphs.at(static_cast<std::size_t>(e.kind)),
            Vec2{e.vx, e.vy}));
    }
    for (const Body& f : load_.fragments) {
        fragments_.push_back(
            std::make_shared<Object_Bullet>(Vec2{f.x, f.y}, Bullet_Graph, Vec2{f.vx, f.vy}));
    }
    Restore();
}

void LoadedLists::Restore() {
    if (!Player) Player = std::make_shared<Object_My>(load_.player, My_Graph);
    Player->x = load_.player.x;
    Player->y = load_.player.y;
    // Copying the pointers back returns erased targets and drops fragments appended by bursts.
    Enemy_List = enemies_;
    Bullet_List = fragments_;
    // Index j means the same object in enemies_ and load_.enemies, so neither may be reordered
    // after construction.
    for (std::size_t j = 0; j < enemies_.size(); ++j) {
        enemies_[j]->x = load_.enemies[j].x;
        enemies_[j]->y = load_.enemies[j].y;
    }
    for (std::size_t i = 0; i < fragments_.size(); ++i) {
        fragments_[i]->x = load_.fragments[i].x;
        fragments_[i]->y = load_.fragments[i].y;
    }
}

// Velocities are left out because the pass tests positions only. Entry j of ex, ey and kind is one
// target.
FlatLoad Flatten(const Load& load) {
    FlatLoad flat;
    for (const Body& e : load.enemies) {
        flat.ex.push_back(e.x);
        flat.ey.push_back(e.y);
        flat.kind.push_back(e.kind);
    }
    for (const Body& f : load.fragments) {
        flat.bx.push_back(f.x);
        flat.by.push_back(f.y);
    }
    flat.px = load.player.x;
    flat.py = load.player.y;
    return flat;
}

namespace {

template <bool kCountPairs>
FlatResult RunFlat(FlatLoad& s, const std::array<int, 5>& burst_sizes) {
    FlatResult result;
    // The size is read again each time round, so fragments appended by a burst are tested in the
    // same pass; this is what carries a chain on. Each hit erases a target, so the growth ends.
    for (std::size_t i = 0; i < s.bx.size(); ++i) {
        const double x = s.bx[i];
        const double y = s.by[i];
        if (Distance2(x, y, s.px, s.py) <= 2.0) {
            result.died = true;
            return result;
        }
        const double* ex = s.ex.data();
        const double* ey = s.ey.data();
        const std::size_t n = s.ex.size();
        std::size_t j = 0;
        for (; j < n; ++j) {
            const double dx = x - ex[j];
            const double dy = y - ey[j];
            if (dx * dx + dy * dy <= 1.0) break;
        }
        // A hit at index 3 made 4 tests; a miss made n. The choice is made at compile time, so
        // timed runs carry no counting.
        if constexpr (kCountPairs) result.pairs += static_cast<std::int64_t>(j < n ? j + 1 : n);
        if (j == n) continue;
        ++result.hits;
        // The centre is copied before the erase, which shifts later targets down into slot j.
        const double hx = ex[j];
        const double hy = ey[j];
        const int appended = burst_sizes[static_cast<std::size_t>(s.kind[j])];
        s.bx.insert(s.bx.end(), static_cast<std::size_t>(appended), hx);
        s.by.insert(s.by.end(), static_cast<std::size_t>(appended), hy);
        const auto at = static_cast<std::ptrdiff_t>(j);
        s.ex.erase(s.ex.begin() + at);
        s.ey.erase(s.ey.begin() + at);
        s.kind.erase(s.kind.begin() + at);
    }
    return result;
}

}  // namespace

// Without count_pairs the result's pairs stays 0, while hits and died are found the same way.
FlatResult RunFlatPass(FlatLoad& flat, const std::array<int, 5>& burst_sizes, bool count_pairs) {
    return count_pairs ? RunFlat<true>(flat, burst_sizes) : RunFlat<false>(flat, burst_sizes);
}

}  // namespace bench
