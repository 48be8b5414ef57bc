#include "server/rate_limit.h"

#include <algorithm>
#include <cmath>

namespace board {
namespace {

// Beyond this many addresses, the full buckets are dropped (a full bucket is
// the same as no bucket), so the table stays small under many addresses.
constexpr std::size_t kForgetAbove = 10000;

}  // namespace

bool RateLimit::Take(const std::string& address, int& retry_after) {
    if (per_second_ <= 0) return true;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    if (buckets_.size() > kForgetAbove) Forget(now);
    auto [it, added] = buckets_.try_emplace(address, Bucket{burst_, now});
    Bucket& bucket = it->second;
    const double elapsed = std::chrono::duration<double>(now - bucket.at).count();
    bucket.tokens = std::min(burst_, bucket.tokens + elapsed * per_second_);
    bucket.at = now;
    if (bucket.tokens >= 1.0) {
        bucket.tokens -= 1.0;
        return true;
    }
    retry_after = std::max(1, static_cast<int>(std::ceil((1.0 - bucket.tokens) / per_second_)));
    return false;
}

void RateLimit::Forget(std::chrono::steady_clock::time_point now) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
        const double elapsed = std::chrono::duration<double>(now - it->second.at).count();
        if (it->second.tokens + elapsed * per_second_ >= burst_) {
            it = buckets_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace board
