// Per-address rate limits: a token bucket for each client address, refilled
// at a steady rate up to a burst. Each board server keeps its own (a client
// spread over several servers gets each one's allowance).
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace board {

class RateLimit {
public:
    // `per_minute` requests a minute on average, up to `burst` at once; 0
    // per minute: no limit.
    RateLimit(double per_minute, double burst) : per_second_(per_minute / 60.0), burst_(burst) {}

    // Takes one request from the address's allowance; false when it has none
    // left, with the seconds until it has one in `retry_after`.
    bool Take(const std::string& address, int& retry_after);

private:
    struct Bucket {
        double tokens = 0;
        std::chrono::steady_clock::time_point at;
    };
    void Forget(std::chrono::steady_clock::time_point now);

    double per_second_;
    double burst_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace board
