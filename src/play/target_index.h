// The chain test's spatial index: the targets' centres filed in a grid of
// cells, built once per play frame, so that a fragment tests only the targets
// whose reach covers its own cell instead of every target. The answer is the
// plain walk's over Enemy_List: the same double-precision squared distance,
// a bound met exactly a hit, NaN never, and the first hit in list order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "play/objects.h"

class TargetIndex {
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // Files the centres of `list` for searches within squared distance
    // `reach2`. Called by the play scene before each fragment pass; the
    // storage is kept for the next frame. Indices below are those of `list`
    // as it is now: targets are then removed only through Remove.
    void Build(const std::vector<std::shared_ptr<Object_Enemy>>& list, double reach2);
    // Index of the first target not yet removed whose squared distance to
    // (x, y) is at most reach2, as IsWithinReach computes it; kNone if none.
    // Inline up to the cell: most fragments are in an empty one.
    std::size_t FindFirstWithin(double x, double y) const {
        // Outside the box (NaN included) nothing is in reach.
        if (!(x >= min_x_ && x <= max_x_ && y >= min_y_ && y <= max_y_)) return kNone;
        const std::size_t cell = Row(y) * across_ + Column(x);
        if ((occupied_[cell / 64] >> (cell % 64) & 1) == 0) return kNone;
        return FindInCell(cell, x, y);
    }
    // Marks target j as gone: it is never found again until the next Build.
    // Its entries are blanked, and a cell left with none clears its bit, so
    // the fragments of its burst do not keep testing it.
    void Remove(std::size_t j);
    // True when target j was removed since the last Build.
    bool IsRemoved(std::size_t j) const { return removed_[j] != 0; }
    // Targets removed since the last Build.
    std::size_t removed_count() const { return removed_count_; }
    // The current grid's shape, for tests: its top-left corner, the side of
    // its square cells (infinite for one cell over a box too big to measure)
    // and its cells along each axis; all zero when nothing is filed.
    struct Shape {
        double left;
        double top;
        double side;
        std::size_t across;
        std::size_t down;
    };
    Shape shape() const;

private:
    struct Entry {
        double x;
        double y;
        std::size_t index;
    };

    // `t` (a coordinate times cells per pixel, less the box's edge likewise)
    // as a cell number from 0 to `last`; NaN gives 0.
    static std::size_t ClampedCell(double t, double last) {
        t = t > 0.0 ? t : 0.0;
        t = t < last ? t : last;
        return static_cast<std::size_t>(static_cast<std::int64_t>(t));
    }
    // Column and row of a point inside the grid's box; monotone in each coordinate.
    std::size_t Column(double x) const {
        return ClampedCell(x * per_pixel_ - column_base_, last_column_);
    }
    std::size_t Row(double y) const { return ClampedCell(y * per_pixel_ - row_base_, last_row_); }
    std::size_t FindInCell(std::size_t cell, double x, double y) const;
    void FileAllInOneCell();
    // Calls visit(cell) for each cell that a centre at (x, y) is filed in.
    template <typename Visit>
    void ForEachCellOf(double x, double y, Visit visit) const;

    double reach2_ = 0.0;
    double margin_ = 0.0;    // a centre is filed in every cell within this of it
    bool one_cell_ = false;  // every target in one cell, searched in list order
    // The box that every filed centre's reach lies in (empty: min above max).
    double min_x_ = 0.0;
    double max_x_ = -1.0;
    double min_y_ = 0.0;
    double max_y_ = -1.0;
    double per_pixel_ = 0.0;  // cells per pixel, at most 1/2
    double column_base_ = 0.0;
    double last_column_ = 0.0;  // across_ - 1 and down_ - 1, as doubles
    double last_row_ = 0.0;
    double row_base_ = 0.0;
    std::size_t across_ = 0;
    std::size_t down_ = 0;
    // Cell c holds entries_[starts_[c]] up to entries_[starts_[c + 1]], in list order.
    std::vector<std::uint32_t> starts_;
    // One bit a cell, set when the cell holds any entry: most fragments are
    // in empty cells, and this small array stays in the cache.
    std::vector<std::uint64_t> occupied_;
    std::vector<Entry> entries_;  // a removed target's entries have x NaN
    std::vector<Vec2> centres_;   // in list order, to find a removed target's cells
    std::vector<std::uint8_t> removed_;
    std::size_t removed_count_ = 0;
};
