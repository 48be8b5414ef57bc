// Reach tests between two centres, by squared distance in double precision.
// A bound met exactly is a hit; a NaN distance never is.
#pragma once

// Squared reaches, in square pixels.
inline constexpr double kDeathReach2 = 2.0;    // fragment to player
inline constexpr double kChainReach2 = 1.0;    // fragment to target
inline constexpr double kClickReach2 = 256.0;  // cursor to target

inline bool IsWithinReach(double ax, double ay, double bx, double by, double reach2) {
    const double dx = ax - bx;
    const double dy = ay - by;
    return dx * dx + dy * dy <= reach2;
}
