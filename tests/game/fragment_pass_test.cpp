// The play frame's fragment pass, through its target index, against the plain
// nested walk: on random and adversarial placements (ties, bounds met
// exactly, sums a fused multiply-add would round differently, differences
// that round onto the bound, NaN, infinities and coordinates far outside the
// window, targets on the grid's cell borders, targets erased and fragments
// appended mid-pass) it must give the same first hits, the same lists, score
// and sounds, and the same death.
#include "play/target_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "platform/platform.h"
#include "play/scene_main.h"
#include "screens/scene_score.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();
// The reach test written out plainly; the test target is built without FMA contraction.
bool PlainWithin(double ax, double ay, double bx, double by, double reach2) {
    const double dx = ax - bx;
    const double dy = ay - by;
    return dx * dx + dy * dy <= reach2;
}

// Which product of dx*dx + dy*dy a fused multiply-add would take exactly.
enum class Fused { kDxDx, kDyDy, kEither };

// Points near (cx, cy) whose squared distance from it, as the differences
// round, lies on one side of `bound` when summed as two products and on the
// other when the product `fused` names is fused into the add: a pass that
// fused would fail on them.
std::vector<std::pair<double, double>> FusedDisagreements(double cx, double cy, double bound,
                                                          std::size_t wanted, Fused fused) {
    std::vector<std::pair<double, double>> out;
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    const double radius = std::sqrt(bound);
    for (int tries = 0; tries < 200000 && out.size() < wanted; ++tries) {
        // A point on the circle, then a walk in y across it, one step at a time.
        const double t = angle(random);
        const double x = cx + radius * std::cos(t);
        const double dx = x - cx;
        const double rest = bound - dx * dx;
        if (rest < 0.0) continue;
        double y = cy + std::copysign(std::sqrt(rest), std::sin(t));
        for (int back = 0; back < 8; ++back) y = std::nextafter(y, -kInf);
        for (int step = 0; step < 16; ++step, y = std::nextafter(y, kInf)) {
            const double dy = y - cy;
            const bool plain = dx * dx + dy * dy <= bound;
            const bool differs_x = plain != (std::fma(dx, dx, dy * dy) <= bound);
            const bool differs_y = plain != (std::fma(dy, dy, dx * dx) <= bound);
            if ((differs_x && fused != Fused::kDyDy) || (differs_y && fused != Fused::kDxDx)) {
                out.emplace_back(x, y);
                break;
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// The index alone: FindFirstWithin and Remove against a vector searched in order.

struct Centre {
    double x;
    double y;
};

// The first centre within reach, skipping those removed; kNone if none.
std::size_t PlainFindFirst(const std::vector<Centre>& centres, double x, double y, double reach2,
                           const std::vector<bool>& removed = {}) {
    for (std::size_t j = 0; j < centres.size(); ++j) {
        if (j < removed.size() && removed[j]) continue;
        if (PlainWithin(x, y, centres[j].x, centres[j].y, reach2)) return j;
    }
    return TargetIndex::kNone;
}

void LoadCentres(const std::vector<Centre>& centres) {
    Enemy_List.clear();
    for (const Centre& c : centres) AddEnemy(c.x, c.y);
}

// `v` moved `steps` representable doubles up (or down, when negative).
double Step(double v, int steps) {
    for (; steps > 0; --steps) v = std::nextafter(v, kInf);
    for (; steps < 0; ++steps) v = std::nextafter(v, -kInf);
    return v;
}

// Queries on the edge of each centre's reach along both axes, and a few
// representable steps to either side of it.
std::vector<Centre> EdgeQueries(const std::vector<Centre>& centres, double reach, int steps) {
    std::vector<Centre> out;
    for (const Centre& c : centres) {
        for (int k = -steps; k <= steps; ++k) {
            out.push_back({Step(c.x - reach, k), c.y});
            out.push_back({Step(c.x + reach, k), c.y});
            out.push_back({c.x, Step(c.y - reach, k)});
            out.push_back({c.x, Step(c.y + reach, k)});
        }
    }
    return out;
}

class TargetIndexTest : public GameTest {
protected:
    // Checks every query against the plain search over `centres`.
    void ExpectSameFirstHits(const std::vector<Centre>& centres, const std::vector<Centre>& queries,
                             double reach2) {
        LoadCentres(centres);
        TargetIndex index;
        index.Build(Enemy_List, reach2);
        for (const Centre& q : queries) {
            EXPECT_EQ(index.FindFirstWithin(q.x, q.y), PlainFindFirst(centres, q.x, q.y, reach2))
                << "query (" << q.x << ", " << q.y << ") reach2 " << reach2 << " among "
                << centres.size();
        }
    }
};

TEST_F(TargetIndexTest, RandomCentresOnACoarseGridGiveTheFirstHitInOrder) {
    std::mt19937_64 random(12345);
    // Halves on a small grid: ties, exact bounds and many hits per query.
    std::uniform_int_distribution<int> cell(0, 24);
    for (const std::size_t count : {0u, 1u, 7u, 31u, 32u, 33u, 64u, 65u, 100u, 257u}) {
        std::vector<Centre> centres(count);
        for (Centre& c : centres) c = {cell(random) * 0.5, cell(random) * 0.5};
        std::vector<Centre> queries(200);
        for (Centre& q : queries) q = {cell(random) * 0.5, cell(random) * 0.5};
        for (const double reach2 : {1.0, 2.0, 0.25, 0.0, -0.0, -1.0, 30.0}) {
            ExpectSameFirstHits(centres, queries, reach2);
        }
    }
}

TEST_F(TargetIndexTest, OnlyTheLastCentreOfEachLengthIsInReach) {
    // One hit behind a crowd filed in the same cell, at every count.
    for (std::size_t count = 1; count <= 70; ++count) {
        std::vector<Centre> centres(count, Centre{500.0, 500.0});
        centres.back() = {10.0, 20.0};
        ExpectSameFirstHits(centres, {{10.0, 21.0}, {11.0, 20.0}, {10.0, 22.0}}, 1.0);
    }
}

TEST_F(TargetIndexTest, NaNAndInfinitiesNeverHit) {
    const std::vector<Centre> centres = {{kNaN, 0.0},  {0.0, kNaN},  {kInf, 0.0}, {0.0, -kInf},
                                         {kInf, kInf}, {-0.0, -0.0}, {0.0, 0.0}};
    const std::vector<Centre> queries = {{0.0, 0.0},   {kNaN, 0.0},  {0.0, kNaN}, {kInf, 0.0},
                                         {kInf, kInf}, {-kInf, 0.0}, {0.0, 1.0},  {-0.0, 0.5}};
    ExpectSameFirstHits(centres, queries, 1.0);
    // Reaches the grid cannot bound: searched in list order, as the walk does.
    ExpectSameFirstHits(centres, queries, kInf);
    ExpectSameFirstHits(centres, queries, kNaN);
}

TEST_F(TargetIndexTest, BoundsMetExactlyAndOneStepBeyond) {
    std::vector<Centre> queries = EdgeQueries({{100.0, 100.0}}, 1.0, 3);
    queries.push_back({100.6, 100.8});  // 0.6 and 0.8 as computed from 100.6 and 100.8
    queries.push_back({100.0 + 0.5, 100.0 + std::sqrt(0.75)});
    ExpectSameFirstHits({{100.0, 100.0}}, queries, 1.0);
    ExpectSameFirstHits({{100.0, 100.0}}, EdgeQueries({{100.0, 100.0}}, std::sqrt(2.0), 3), 2.0);
    // Large coordinates, where the differences themselves round.
    ExpectSameFirstHits({{1e15, 1e15}}, {{1e15 + 1.0, 1e15}, {1e15 + 0.875, 1e15 + 0.5}}, 1.0);
}

TEST_F(TargetIndexTest, DifferencesThatRoundOntoTheBoundStillHit) {
    // True distances a little over the reach whose computed squares are not:
    // 1 + 2^-60 rounds to 1, and a difference of 1e-200 squares to zero.
    const std::vector<Centre> centres = {{-1.0, 0.0}, {0.0, 50.0}, {kTiny, 80.0}};
    const std::vector<Centre> queries = {{0x1p-60, 0.0},  {-0x1p-60, 0.0}, {1e-200, 50.0},
                                         {-1e-200, 50.0}, {0.0, 80.0},     {-kTiny, 80.0}};
    for (const Centre& q : queries)
        ASSERT_NE(PlainFindFirst(centres, q.x, q.y, 1.0), TargetIndex::kNone);
    for (const double reach2 : {1.0, 0.0}) {
        ExpectSameFirstHits(centres, queries, reach2);
        // Each alone, where its reach is the edge of the grid itself.
        for (const Centre& c : centres) ExpectSameFirstHits({c}, queries, reach2);
    }
}

TEST_F(TargetIndexTest, SumsThatAFusedMultiplyAddWouldRoundOtherwise) {
    for (const double bound : {1.0, 2.0}) {
        const auto cases = FusedDisagreements(317.25, 101.5, bound, 40, Fused::kEither);
        ASSERT_GE(cases.size(), 20u) << "found too few cases for bound " << bound;
        std::vector<Centre> queries;
        for (const auto& [x, y] : cases) queries.push_back({x, y});
        ExpectSameFirstHits({{317.25, 101.5}}, queries, bound);
        std::vector<Centre> many(40, Centre{20.0, 20.0});
        many.push_back({317.25, 101.5});
        ExpectSameFirstHits(many, queries, bound);
    }
}

TEST_F(TargetIndexTest, TargetsOnCellBordersAreFoundFromEitherSide) {
    // Two anchors fix the box and the count fixes the cells' side, so the grid
    // read from a first build is the grid of the second, whose targets sit on
    // the borders and a reach to either side of them.
    const std::size_t count = 120;
    std::vector<Centre> centres(count, Centre{100.0, 50.0});
    centres[0] = {0.0, 0.0};
    centres[1] = {200.0, 100.0};
    LoadCentres(centres);
    TargetIndex index;
    index.Build(Enemy_List, 1.0);
    const TargetIndex::Shape grid = index.shape();
    ASSERT_GT(grid.across, 4u);
    ASSERT_GT(grid.down, 4u);
    std::size_t next = 2;
    std::vector<Centre> borders;
    // Inner borders only: a reach past the outer ones would move the box.
    for (std::size_t k = 1; k + 1 < grid.across && next + 3 <= count; ++k) {
        const double x = grid.left + static_cast<double>(k) * grid.side;
        const double y = grid.top + static_cast<double>(1 + k % (grid.down - 2)) * grid.side;
        borders.push_back({x, y});
        for (const double d : {-1.0, 0.0, 1.0}) centres[next++] = {x + d, y - d};
    }
    std::vector<Centre> queries = EdgeQueries(centres, 1.0, 3);
    for (const Centre& b : borders) {
        for (int k = -24; k <= 24; ++k) {
            queries.push_back({Step(b.x, k), b.y});
            queries.push_back({b.x, Step(b.y, k)});
            queries.push_back({Step(b.x, k), Step(b.y, -k)});
        }
    }
    ExpectSameFirstHits(centres, queries, 1.0);
    LoadCentres(centres);
    index.Build(Enemy_List, 1.0);
    const TargetIndex::Shape again = index.shape();
    EXPECT_EQ(again.left, grid.left);
    EXPECT_EQ(again.side, grid.side);
    EXPECT_EQ(again.across, grid.across);
}

TEST_F(TargetIndexTest, CoordinatesFarOutsideTheWindow) {
    const std::vector<Centre> far = {
        {1e15, 1e15}, {-1e15, 3.0},     {1e300, -1e300},      {kMax, kMax},    {-kMax, -kMax},
        {kMax, 0.0},  {0x1p53, 0x1p53}, {-0x1p53 - 2.0, 7.0}, {kTiny, -kTiny}, {-0.0, -0.0}};
    std::vector<Centre> queries = EdgeQueries(far, 1.0, 2);
    for (const Centre& c : far) {
        queries.push_back(c);
        queries.push_back({-c.x, c.y});
        queries.push_back({c.y, c.x});
    }
    queries.push_back({0x1p53 + 1.0, 0x1p53});
    queries.push_back({0x1p53 - 1.0, 0x1p53});
    // The far centres alone, and mixed into a crowd in the window: a box
    // from one to the other, or one far target set apart by itself.
    ExpectSameFirstHits(far, queries, 1.0);
    ExpectSameFirstHits(far, queries, 2.0);
    std::vector<Centre> crowd;
    std::mt19937_64 random(5);
    std::uniform_int_distribution<int> cell(0, 80);
    for (int k = 0; k < 300; ++k) crowd.push_back({cell(random) * 8.0, cell(random) * 6.0});
    for (const Centre& c : far)
        crowd.insert(crowd.begin() + static_cast<std::ptrdiff_t>(random() % crowd.size()), c);
    std::vector<Centre> crowd_queries = queries;
    for (int k = 0; k < 400; ++k)
        crowd_queries.push_back({cell(random) * 8.0 + 0.5, cell(random) * 6.0});
    ExpectSameFirstHits(crowd, crowd_queries, 1.0);
    for (const Centre& c : far) {
        std::vector<Centre> one_far(crowd.begin(), crowd.begin() + 50);
        one_far.push_back(c);
        ExpectSameFirstHits(one_far, crowd_queries, 1.0);
    }
}

TEST_F(TargetIndexTest, TheGridGrowsWithTheTargetsNotTheirSpread) {
    // Cells for the targets filed, however far apart they lie: a grid sized
    // by area would need ~10^600 cells for the first placement.
    std::vector<std::vector<Centre>> placements = {
        {{-1e300, -1e300}, {1e300, 1e300}, {320.0, 240.0}},
        {{-kMax, 0.0}, {kMax, 0.0}},
        {{0.0, -1e12}, {0.0, 1e12}, {5.0, 0.0}, {6.0, 0.0}},
        std::vector<Centre>(500, Centre{10.0, 10.0})};
    std::mt19937_64 random(8);
    std::uniform_real_distribution<double> across(-20.0, 660.0);
    std::vector<Centre> window(2000);
    for (Centre& c : window) c = {across(random), across(random) * 0.75};
    placements.push_back(window);
    for (const auto& centres : placements) {
        LoadCentres(centres);
        TargetIndex index;
        index.Build(Enemy_List, 1.0);
        const TargetIndex::Shape grid = index.shape();
        EXPECT_GE(grid.across * grid.down, 1u);
        EXPECT_LE(grid.across * grid.down, 64 * centres.size()) << centres.size() << " targets";
        const std::vector<Centre> some(
            centres.begin(), centres.begin() + std::min<std::ptrdiff_t>(100, std::ssize(centres)));
        ExpectSameFirstHits(centres, EdgeQueries(some, 1.0, 1), 1.0);
    }
}

TEST_F(TargetIndexTest, RemovedTargetsAreNeverFoundAgain) {
    // With the grid, and with the one cell of a reach it cannot bound.
    for (const double reach2 : {1.0, kInf}) {
        std::mt19937_64 random(99);
        std::uniform_int_distribution<int> cell(0, 12);
        std::vector<Centre> centres(150);
        for (Centre& c : centres) c = {cell(random) * 0.5, cell(random) * 0.5};
        centres[7] = {kNaN, 1.0};
        LoadCentres(centres);
        TargetIndex index;
        index.Build(Enemy_List, reach2);
        std::vector<bool> removed(centres.size(), false);
        for (std::size_t left = centres.size(); left > 0; --left) {
            for (int q = 0; q < 20; ++q) {
                const double x = cell(random) * 0.5;
                const double y = cell(random) * 0.5;
                ASSERT_EQ(index.FindFirstWithin(x, y),
                          PlainFindFirst(centres, x, y, reach2, removed))
                    << left << " targets left, reach2 " << reach2;
            }
            // Remove the first or last left, or one in between, as hits would.
            std::vector<std::size_t> alive;
            for (std::size_t j = 0; j < removed.size(); ++j) {
                if (!removed[j]) alive.push_back(j);
            }
            std::size_t j = alive[random() % alive.size()];
            if (random() % 4 == 0) j = random() % 2 == 0 ? alive.front() : alive.back();
            removed[j] = true;
            index.Remove(j);
            index.Remove(j);  // twice is once
            EXPECT_TRUE(index.IsRemoved(j));
            EXPECT_EQ(index.removed_count(), centres.size() - left + 1);
        }
        EXPECT_EQ(index.FindFirstWithin(3.0, 3.0), TargetIndex::kNone);
        // A new build forgets the removals.
        index.Build(Enemy_List, reach2);
        EXPECT_EQ(index.removed_count(), 0u);
        EXPECT_EQ(index.FindFirstWithin(centres[0].x, centres[0].y), 0u);
    }
}

// ---------------------------------------------------------------------------
// The whole play frame: Scene_Main::Update with its target index against the plain
// nested walk over the shared-pointer lists, followed by the rest of a frame
// that has no click and no spawning (the player's Move, then moving and
// removing fragments and targets).

struct TargetPlacement {
    double x;
    double y;
    int kind;
};

struct Placement {
    double player_x = 200.0;
    double player_y = 400.0;
    std::vector<TargetPlacement> enemies;
    std::vector<Centre> fragments;
    // Capacity of Bullet_List before the frame; equal to its size, the first
    // burst reallocates it mid-pass.
    bool tight_capacity = false;
};

// Everything a frame leaves behind that the pass can change, as exact bits.
struct Outcome {
    bool died = false;
    int score = 0;
    std::vector<std::string> sounds;
    std::vector<std::uint64_t> enemies;
    std::vector<std::uint64_t> fragments;

    bool operator==(const Outcome&) const = default;
};

void Build(const Placement& p) {
    ResetGameState();
    InstallLoadedState();
    PlacePlayer(p.player_x, p.player_y);
    for (const TargetPlacement& e : p.enemies) AddEnemy(e.x, e.y, e.kind, 0.5, -0.25);
    if (p.tight_capacity) Bullet_List.reserve(p.fragments.size());
    for (const Centre& f : p.fragments) AddBullet(f.x, f.y, 0.0, 0.0);
    if (p.tight_capacity) Bullet_List.shrink_to_fit();
}

Outcome Collect(bool died, int score) {
    Outcome out;
    out.died = died;
    out.score = score;
    for (const auto& call : fake::Get().log) {
        if (call.rfind("PlaySound", 0) == 0 || call.rfind("StopSound", 0) == 0)
            out.sounds.push_back(call);
    }
    for (const auto& e : Enemy_List) {
        for (double v : {e->x, e->y, e->vx, e->vy})
            out.enemies.push_back(std::bit_cast<std::uint64_t>(v));
        out.enemies.push_back(static_cast<std::uint64_t>(e->kind));
    }
    for (const auto& b : Bullet_List) {
        for (double v : {b->x, b->y, b->vx, b->vy})
            out.fragments.push_back(std::bit_cast<std::uint64_t>(v));
    }
    return out;
}

// Runs `frames` play frames (none of them spawning) through Scene_Main::Update,
// stopping at a death.
Outcome RunScene(const Placement& p, int frames = 1) {
    fake::Reset();
    Build(p);
    Scene_Main scene;
    scene.frame_count = 1;
    for (int f = 0; f < frames; ++f) {
        Scene_Base* next = scene.Update();
        if (next != &scene) {
            const int score = dynamic_cast<Scene_Score*>(next)->score;
            delete next;
            return Collect(true, score);
        }
    }
    return Collect(false, scene.score);
}

// One frame's fragment pass as the plain nested walk over the shared-pointer
// lists. Returns true when a fragment reached the player.
bool PlainFragmentPass(int& score) {
    for (std::size_t i = 0; i < Bullet_List.size(); ++i) {
        const double bx = Bullet_List[i]->x;
        const double by = Bullet_List[i]->y;
        if (PlainWithin(bx, by, Player->x, Player->y, 2.0)) return true;
        for (std::size_t j = 0; j < Enemy_List.size(); ++j) {
            if (PlainWithin(bx, by, Enemy_List[j]->x, Enemy_List[j]->y, 1.0)) {
                Enemy_List[j]->Burst(Bullet_List);
                Enemy_List.erase(Enemy_List.begin() + static_cast<std::ptrdiff_t>(j));
                ++score;
                platform::PlaySound(Effect_Sounds[0], 1, 1);
                break;
            }
        }
    }
    return false;
}

// The same frames with the plain walk, then what the rest of a frame without
// click or spawning does: the death's sounds, or the player's Move and the
// lists' movement and removal.
Outcome RunPlainWalk(const Placement& p, int frames = 1) {
    fake::Reset();
    Build(p);
    int score = 0;
    for (int f = 0; f < frames; ++f) {
        if (PlainFragmentPass(score)) {
            platform::PlaySound(Effect_Sounds[1], 1, 1);
            platform::StopSound(Bgm_Sound);
            return Collect(true, score);
        }
        const char keys[256] = {};
        Player->Move(keys);
        MoveAndRemove(Bullet_List);
        MoveAndRemove(Enemy_List);
    }
    return Collect(false, score);
}

class FragmentPassTest : public GameTest {};

struct PlacementCase {
    const char* name;
    Placement placement;
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

class FragmentPassCaseTest : public FragmentPassTest,
                             public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(FragmentPassCaseTest, IndexedPassMatchesThePlainWalk) {
    const Placement& p = GetParam().placement;
    const Outcome plain = RunPlainWalk(p);
    const Outcome indexed = RunScene(p);
    EXPECT_EQ(indexed.died, plain.died);
    EXPECT_EQ(indexed.score, plain.score);
    EXPECT_EQ(indexed.sounds, plain.sounds);
    EXPECT_EQ(indexed.enemies, plain.enemies);
    EXPECT_EQ(indexed.fragments, plain.fragments);
}

Placement Ties() {
    Placement p;
    // Five targets on one spot and three fragments on it: the earliest goes
    // first each time, then the next, and their bursts (on the spot) finish the rest.
    for (int k = 0; k < 5; ++k) p.enemies.push_back({300.0, 200.0, k});
    p.enemies.push_back({300.0, 200.5, 1});
    for (int k = 0; k < 3; ++k) p.fragments.push_back({300.0, 200.0});
    return p;
}

Placement ExactBounds() {
    Placement p;
    p.player_x = 50.0;
    p.player_y = 50.0;
    p.enemies = {{100.0, 100.0, 0}, {120.0, 100.0, 1}, {140.0, 100.0, 2}, {160.0, 100.0, 3}};
    p.fragments = {{101.0, 100.0},                         // exactly 1: a hit
                   {120.0, std::nextafter(101.0, 102.0)},  // one step beyond: none
                   {140.6, 100.8},                         // as 0.6 and 0.8 round
                   {160.0, std::nextafter(99.0, 100.0)},   // one step inside
                   {51.0, 49.0}};                          // the player at exactly 2: death
    return p;
}

Placement FusedRounding() {
    Placement p;
    p.player_x = 600.5;
    p.player_y = 20.25;
    for (int k = 0; k < 24; ++k) {
        const double ex = 40.125 + 16.0 * k;
        const double ey = 300.0 + 7.5 * (k % 5);
        p.enemies.push_back({ex, ey, k % 5});
        // Close to its own target only; both forms of fusing, in turn.
        const Fused fused = k % 2 == 0 ? Fused::kDxDx : Fused::kDyDy;
        const auto [x, y] = FusedDisagreements(ex, ey, 1.0, 1, fused).at(0);
        p.fragments.push_back({x, y});
    }
    const auto [x, y] = FusedDisagreements(p.player_x, p.player_y, 2.0, 1, Fused::kEither).at(0);
    p.fragments.push_back({x, y});
    return p;
}

Placement NotANumber() {
    Placement p;
    p.enemies = {{kNaN, 100.0, 0}, {100.0, kNaN, 1}, {kInf, 100.0, 2}, {100.0, 100.0, 3}};
    p.fragments = {{kNaN, kNaN}, {kInf, 100.0}, {100.0, kNaN}, {-kInf, -kInf}, {100.0, 100.0}};
    return p;
}

Placement PlayerAtNaN() {
    Placement p;
    p.player_x = kNaN;
    p.player_y = kNaN;
    p.enemies = {{10.0, 10.0, 4}};
    p.fragments = {{kNaN, kNaN}, {10.0, 10.0}};
    return p;
}

Placement ChainThroughManyTargets() {
    Placement p;
    // Pairs half a pixel apart along a row: each fragment's burst lands on the
    // pair's other target, erasing targets ahead of and behind those still to be tested.
    for (int k = 0; k < 40; ++k) {
        p.enemies.push_back({20.0 + 15.0 * k, 100.0, k % 5});
        p.enemies.push_back({20.5 + 15.0 * k, 100.0, (k + 2) % 5});
    }
    for (int k = 39; k >= 0; k -= 3) p.fragments.push_back({20.25 + 15.0 * k, 100.0});
    p.tight_capacity = true;
    return p;
}

Placement DeathByAnAppendedFragment() {
    Placement p;
    p.player_x = 300.0;
    p.player_y = 300.0;
    // The target's burst starts on its centre, within reach of the player.
    p.enemies = {{301.0, 300.5, 0}, {400.0, 300.0, 1}};
    p.fragments = {{400.0, 300.0}, {301.0, 301.0}, {150.0, 300.0}};
    p.tight_capacity = true;
    return p;
}

Placement RowOfTargets() {
    Placement p;
    // 100 targets in a row, hit out of list order, near both ends and in between.
    for (int k = 0; k < 100; ++k) p.enemies.push_back({3.0 * k + 5.0, 450.0, k % 5});
    for (const int k : {99, 0, 31, 32, 63, 64, 95, 96, 7, 8, 15, 16}) {
        p.fragments.push_back({3.0 * k + 5.0, 450.0 - 0.5});
    }
    return p;
}

Placement FarOutsideTheWindow() {
    Placement p;
    // Chains among targets at huge coordinates (a burst's fragments start on
    // its centre, exactly on the targets stacked there), beside a crowd in
    // the window, and targets just outside the window's edges.
    for (const double far : {1e300, -1e15, kMax}) {
        p.enemies.push_back({far, far, 4});
        p.enemies.push_back({far, far, 0});
        p.enemies.push_back({far, 20.0, 1});
    }
    for (int k = 0; k < 30; ++k) p.enemies.push_back({100.0 + 10.0 * k, 200.0 + 0.5 * k, k % 5});
    p.enemies.push_back({-15.5, 300.0, 2});
    p.enemies.push_back({655.0, -15.0, 3});
    p.enemies.push_back({-0.0, 470.0, 1});
    p.fragments = {{1e300, 1e300},  {-1e15, -1e15}, {kMax, 20.0},   {-15.5, 300.5},
                   {655.0, -14.25}, {0.0, 470.0},   {150.0, 202.5}, {-kMax, -kMax}};
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Adversarial, FragmentPassCaseTest,
    ::testing::Values(PlacementCase{"TiesGoToTheEarliestTarget", Ties()},
                      PlacementCase{"BoundsMetExactly", ExactBounds()},
                      PlacementCase{"SumsAFusedMultiplyAddWouldRoundOtherwise", FusedRounding()},
                      PlacementCase{"NaNAndInfinitiesNeverHit", NotANumber()},
                      PlacementCase{"PlayerAtNaNNeverDies", PlayerAtNaN()},
                      PlacementCase{"ChainsEraseTargetsMidPass", ChainThroughManyTargets()},
                      PlacementCase{"AnAppendedFragmentKillsThePlayer",
                                    DeathByAnAppendedFragment()},
                      PlacementCase{"HitsAlongARowOfTargets", RowOfTargets()},
                      PlacementCase{"FarOutsideTheWindow", FarOutsideTheWindow()}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

// Random crowds on a coarse grid, so hits, ties and chains are common; some
// centres are NaN, infinite or far outside the window (on a few shared
// values, so hits happen there too), and the player sometimes stands in the crowd.
Placement RandomPlacement(std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> cell(0, 40);
    const auto coordinate = [&]() -> double {
        switch (random() % 64) {
            case 0:
                return kNaN;
            case 1:
                return kInf;
            case 2:
                return std::array<double, 4>{1e300, -1e15, kMax, -0.0}[random() % 4];
            default:
                return 100.0 + 0.5 * cell(random);
        }
    };
    Placement p;
    if (random() % 3 == 0) {
        p.player_x = 100.0 + 0.5 * cell(random);
        p.player_y = 100.0 + 0.5 * cell(random);
    }
    p.enemies.resize(random() % 120);
    for (TargetPlacement& e : p.enemies)
        e = {coordinate(), coordinate(), static_cast<int>(random() % 5)};
    p.fragments.resize(random() % 200);
    for (Centre& f : p.fragments) f = {coordinate(), coordinate()};
    p.tight_capacity = random() % 2 == 0;
    return p;
}

TEST_F(FragmentPassTest, RandomCrowdsMatchThePlainWalk) {
    int chains = 0;
    int deaths = 0;
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        const Placement p = RandomPlacement(seed);
        const Outcome plain = RunPlainWalk(p);
        const Outcome indexed = RunScene(p);
        ASSERT_TRUE(indexed == plain)
            << "seed " << seed << ": score " << indexed.score << " vs " << plain.score << ", died "
            << indexed.died << " vs " << plain.died;
        chains += plain.score > 1 ? 1 : 0;
        deaths += plain.died ? 1 : 0;
    }
    // The crowds must exercise what they are for.
    EXPECT_GT(chains, 100);
    EXPECT_GT(deaths, 20);
}

TEST_F(FragmentPassTest, CrowdsOverSeveralFramesMatchThePlainWalk) {
    // Bursts fly on and meet targets in later frames; the index, rebuilt each
    // frame, must follow Enemy_List from frame to frame.
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        Placement p = RandomPlacement(seed);
        p.player_x = 20.0;
        p.player_y = 20.0;
        const Outcome plain = RunPlainWalk(p, 20);
        const Outcome indexed = RunScene(p, 20);
        ASSERT_TRUE(indexed == plain)
            << "seed " << seed << ": score " << indexed.score << " vs " << plain.score << ", died "
            << indexed.died << " vs " << plain.died;
    }
}

}  // namespace
