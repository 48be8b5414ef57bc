// Play-frame loads for the benchmarks: E targets and F fragments in the play
// area, either placed so that no fragment reaches a target or the player
// (every pair is tested and none hits: the common case, where hits are a
// handful among millions of pairs), or with stacks of targets that fragments
// set off, so chains burst, erase targets and append fragments mid-pass.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "play/objects.h"

namespace bench {

enum class Layout { kRare, kChains };

// "rare" or "chains".
const char* LayoutName(Layout layout);

// One object of a load: centre, velocity, and the kind for a target.
struct Body {
    double x;
    double y;
    double vx;
    double vy;
    int kind;
};

struct Load {
    Vec2 player;
    std::vector<Body> enemies;    // in Enemy_List order
    std::vector<Body> fragments;  // in Bullet_List order
};

// The same load for the same arguments, every run. Chains: E/20 stacks (at
// least one) of five targets within 0.6 pixels of one another, each set off
// by one fragment; every other fragment is more than 2 pixels from every
// target. The player stands apart from all of it.
Load MakeLoad(Layout layout, int enemies, int fragments, std::uint32_t seed = 1);

// Fragments that one burst of each kind appends, asked of Burst itself.
std::array<int, 5> BurstSizes();

// Fills Player, Enemy_List and Bullet_List from a load once, then puts them
// back to it before every measured frame without allocating: the same
// objects, their centres reset (nothing in a frame changes a velocity). Needs Enemy_Graphs and
// Bullet_Graph set first.
class LoadedLists {
public:
    explicit LoadedLists(Load load);
    // Back to the load as it was made.
    void Restore();

private:
    Load load_;
    std::vector<std::shared_ptr<Object_Enemy>> enemies_;
    std::vector<std::shared_ptr<Object_Bullet>> fragments_;
};

// The fragment pass written on plain arrays of doubles: the practical limit
// of the scalar walk. It makes the same tests in the same order as the play
// frame's pass, appending a burst's fragments (at the target's centre) and
// erasing the target on a hit.
struct FlatLoad {
    std::vector<double> ex;
    std::vector<double> ey;
    std::vector<int> kind;
    std::vector<double> bx;
    std::vector<double> by;
    double px = 0.0;
    double py = 0.0;
};

FlatLoad Flatten(const Load& load);

struct FlatResult {
    std::int64_t hits = 0;
    std::int64_t pairs = 0;  // fragment-target tests made; counted only when asked
    bool died = false;
};

// Runs the pass on `flat`, which it changes as the play frame changes the lists.
FlatResult RunFlatPass(FlatLoad& flat, const std::array<int, 5>& burst_sizes, bool count_pairs);

}  // namespace bench
