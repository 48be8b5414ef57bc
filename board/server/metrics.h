// The board's counters for an operator, served by GET /metrics in
// Prometheus' text format: requests by status, submissions by outcome,
// rate-limit refusals, verdicts by outcome, verification time and frames.
// The queue's length and age come from the store at each scrape. Each
// process counts its own.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "server/store.h"

namespace board {

class Metrics {
public:
    void Request(int status);
    // `outcome`: "accepted" or the refusal's error code.
    void Submission(const std::string& outcome);
    void RateLimited(bool submission);
    // `outcome`: "verified" or the refusal's reason.
    void Verdict(const std::string& outcome, double seconds, std::int64_t frames);

    // Everything, with the queue as `counts` shows it at `now_ms`, and the
    // verifier threads (alive of threads).
    std::string Render(const QueueCounts& counts, std::int64_t now_ms, int verifiers_alive,
                       int verifiers) const;

private:
    // A label's value as it may appear: lower-case letters, digits and _,
    // and never more than kMaxLabels values in one family.
    static std::string Label(const std::string& value);
    void Count(std::map<std::string, std::uint64_t>& family, const std::string& label);

    mutable std::mutex mutex_;
    std::map<std::string, std::uint64_t> requests_;
    std::map<std::string, std::uint64_t> submissions_;
    std::map<std::string, std::uint64_t> rate_limited_;
    std::map<std::string, std::uint64_t> verdicts_;
    std::uint64_t buckets_[10] = {};
    std::uint64_t verifications_ = 0;
    double verification_seconds_ = 0;
    std::uint64_t verified_frames_ = 0;
};

}  // namespace board
