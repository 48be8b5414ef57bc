// Burst patterns. Each kind's ring-1 directions are data; a burst walks three
// rings (1, 2 and 3 times the ring-1 velocity), appending a whole ring before
// the next, so each direction shows a line of three fragments flying outward.
#include <array>
#include <span>

#include "app/game_state.h"
#include "play/objects.h"

namespace {

struct Direction {
    int dx;
    int dy;
};

using DirectionSet = std::array<Direction, 4>;

constexpr DirectionSet kPlus = {{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}};
constexpr DirectionSet kDiagonalCross = {{{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}};
constexpr DirectionSet kWideCross = {{{-2, -1}, {-2, 1}, {2, -1}, {2, 1}}};
constexpr DirectionSet kTallCross = {{{-1, -2}, {-1, 2}, {1, -2}, {1, 2}}};

// Kind 4 throws all four sets, in this order, in every ring.
constexpr std::array<DirectionSet, 4> kAllSets = {kPlus, kDiagonalCross, kWideCross, kTallCross};

// The direction sets of a kind, in append order; empty for unknown kinds.
std::span<const DirectionSet> SetsOfKind(int kind) {
    if (kind >= 0 && kind < 4) {
        return std::span<const DirectionSet>(&kAllSets[static_cast<std::size_t>(kind)], 1);
    }
    if (kind == 4) {
        return kAllSets;
    }
    return {};
}

constexpr int kRings = 3;

}  // namespace

void Object_Enemy::Burst(std::vector<std::shared_ptr<Object_Bullet>>& fragments) const {
    const int graph_of_fragments = Bullet_Graph;
    const std::span<const DirectionSet> sets = SetsOfKind(kind);
    for (int ring = 1; ring <= kRings; ++ring) {
        for (const DirectionSet& set : sets) {
            for (const Direction& d : set) {
                // Integer products converted to double, so a zero stays +0.0.
                const Vec2 velocity{static_cast<double>(d.dx * ring),
                                    static_cast<double>(d.dy * ring)};
                fragments.push_back(
                    std::make_shared<Object_Bullet>(Vec2{x, y}, graph_of_fragments, velocity));
            }
        }
    }
}
