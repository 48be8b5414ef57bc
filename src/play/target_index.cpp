// The grid behind the chain test.
//
// Why filing by reach is exact: a hit needs dx*dx, rounded, to be at most
// reach2 (adding dy*dy, never negative, cannot make the sum smaller), so the
// true |x - ex| is at most sqrt(reach2) a few rounding steps over, or a
// subnormal amount when dx*dx underflows. `margin` lies above both. For a hit,
// the true x - ex lies strictly inside (-margin, margin), and since x is a
// double, rounding ex - margin and ex + margin (monotone) still brackets it.
// Each target is filed in every cell that its bracket overlaps, using the
// same monotone Column/Row as the search, so the one cell holding a
// fragment's centre holds every target that fragment can hit, in list order.
//
// Centres that are NaN or infinite are never within a finite reach (their
// distance is NaN or infinite) and are not filed. All cell arithmetic stays
// finite: coordinates are scaled by at most 1/2 before they are subtracted,
// and every conversion to an integer is of a value already clamped to range.
#include "play/target_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "play/hit_test.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Cells per filed target: more cells mean fewer fragments in a cell that holds
// any target, and more to clear per frame; measured best near 16 at a
// thousand targets and twenty thousand fragments.
constexpr double kCellsPerTarget = 16.0;
// No cell is narrower than this, nor than a whole reach across, so each
// target lands in at most two columns and two rows.
constexpr double kMinCellSide = 2.0;
// Entries are counted in 32 bits; each target makes at most four (nine
// when rounding widens its bracket). Longer lists are searched in order.
constexpr std::size_t kMostFiled = std::size_t{1} << 28;

bool IsFinitePoint(Vec2 c) {
    return std::isfinite(c.x) && std::isfinite(c.y);
}

}  // namespace

template <typename Visit>
void TargetIndex::ForEachCellOf(double x, double y, Visit visit) const {
    const std::size_t c0 = Column(x - margin_);
    const std::size_t c1 = Column(x + margin_);
    const std::size_t r1 = Row(y + margin_);
    for (std::size_t r = Row(y - margin_); r <= r1; ++r) {
        for (std::size_t c = c0; c <= c1; ++c) visit(r * across_ + c);
    }
}

void TargetIndex::FileAllInOneCell() {
    min_x_ = min_y_ = -kInf;
    max_x_ = max_y_ = kInf;
    per_pixel_ = column_base_ = row_base_ = last_column_ = last_row_ = 0.0;
    margin_ = 0.0;
    across_ = down_ = 1;
    one_cell_ = true;
    for (std::size_t j = 0; j < centres_.size(); ++j)
        entries_.push_back({centres_[j].x, centres_[j].y, j});
    starts_.assign({0, static_cast<std::uint32_t>(entries_.size()), 0});
    occupied_.assign(1, entries_.empty() ? 0 : 1);
}

void TargetIndex::Build(const std::vector<std::shared_ptr<Object_Enemy>>& list, double reach2) {
    reach2_ = reach2;
    one_cell_ = false;
    removed_.assign(list.size(), 0);
    removed_count_ = 0;
    entries_.clear();
    centres_.resize(list.size());
    for (std::size_t j = 0; j < list.size(); ++j) centres_[j] = {list[j]->x, list[j]->y};
    min_x_ = min_y_ = kInf;
    max_x_ = max_y_ = -kInf;
    across_ = down_ = 0;
    if (!std::isfinite(reach2) || list.size() > kMostFiled) {
        // An infinite reach takes in infinite distances too: nothing to bound.
        // (A NaN one takes in nothing.) Searched in list order, as the walk does.
        FileAllInOneCell();
        return;
    }
    if (reach2 < 0.0) return;  // no distance is negative: the box stays empty

    margin_ = std::sqrt(reach2) * (1.0 + 0x1p-40) + 0x1p-500;
    std::size_t filed = 0;
    for (const Vec2& c : centres_) {
        if (!IsFinitePoint(c)) continue;
        ++filed;
        min_x_ = std::min(min_x_, c.x - margin_);
        max_x_ = std::max(max_x_, c.x + margin_);
        min_y_ = std::min(min_y_, c.y - margin_);
        max_y_ = std::max(max_y_, c.y + margin_);
    }
    if (filed == 0) return;

    // Square cells sized for about kCellsPerTarget per target over the box,
    // never more than that many along one side; a box too big to measure
    // (its width overflows) gets a single cell.
    const double width = max_x_ - min_x_;
    const double height = max_y_ - min_y_;
    const double wanted = kCellsPerTarget * static_cast<double>(filed);
    const double side = std::max({kMinCellSide, 2.0 * margin_, std::sqrt(width * height / wanted),
                                  width / wanted, height / wanted});
    per_pixel_ = std::isfinite(side) ? 1.0 / side : 0.0;
    const auto cells_along = [&](double extent) {
        return per_pixel_ > 0.0
                   ? 1 + static_cast<std::size_t>(std::min(extent * per_pixel_, wanted))
                   : 1;
    };
    across_ = cells_along(width);
    down_ = cells_along(height);
    last_column_ = static_cast<double>(across_ - 1);
    last_row_ = static_cast<double>(down_ - 1);
    column_base_ = min_x_ * per_pixel_;
    row_base_ = min_y_ * per_pixel_;

    // Counting sort by cell, in list order: counts at starts_[c + 2], summed
    // so that starts_[c + 1] is where cell c begins, then filled forward.
    const std::size_t cells = across_ * down_;
    starts_.assign(cells + 2, 0);
    occupied_.assign((cells + 63) / 64, 0);
    for (const Vec2& c : centres_) {
        if (!IsFinitePoint(c)) continue;
        ForEachCellOf(c.x, c.y, [&](std::size_t cell) {
            ++starts_[cell + 2];
            occupied_[cell / 64] |= std::uint64_t{1} << (cell % 64);
        });
    }
    for (std::size_t k = 2; k < starts_.size(); ++k) starts_[k] += starts_[k - 1];
    entries_.resize(starts_.back());
    for (std::size_t j = 0; j < centres_.size(); ++j) {
        const Vec2 c = centres_[j];
        if (!IsFinitePoint(c)) continue;
        ForEachCellOf(c.x, c.y, [&](std::size_t cell) {
            entries_[starts_[cell + 1]++] = {c.x, c.y, j};
        });
    }
}

std::size_t TargetIndex::FindInCell(std::size_t cell, double x, double y) const {
    for (std::size_t k = starts_[cell]; k < starts_[cell + 1]; ++k) {
        const Entry& e = entries_[k];
        if (IsWithinReach(x, y, e.x, e.y, reach2_)) return e.index;  // never a removed one: NaN
    }
    return kNone;
}

TargetIndex::Shape TargetIndex::shape() const {
    if (across_ == 0) return {0.0, 0.0, 0.0, 0, 0};
    return {min_x_, min_y_, per_pixel_ > 0.0 ? 1.0 / per_pixel_ : kInf, across_, down_};
}

void TargetIndex::Remove(std::size_t j) {
    if (j >= removed_.size() || removed_[j] != 0) return;
    removed_[j] = 1;
    ++removed_count_;
    const Vec2 c = centres_[j];
    if (across_ == 0 || (!one_cell_ && !IsFinitePoint(c))) return;  // never filed
    ForEachCellOf(c.x, c.y, [&](std::size_t cell) {
        bool any_left = false;
        for (std::size_t k = starts_[cell]; k < starts_[cell + 1]; ++k) {
            Entry& e = entries_[k];
            if (e.index == j) e.x = std::numeric_limits<double>::quiet_NaN();
            any_left = any_left || !std::isnan(e.x);
        }
        if (!any_left) occupied_[cell / 64] &= ~(std::uint64_t{1} << (cell % 64));
    });
}
