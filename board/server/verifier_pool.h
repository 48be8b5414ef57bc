// The verifier threads of one board process: each claims a queued run from
// the store, verifies it in a child process and writes the verdict, until
// the process stops. Any number of such processes may share one database.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "server/store.h"
#include "server/verifier_process.h"

namespace board {

struct PoolSettings {
    int threads = 1;
    std::int64_t lease_ms = 0;        // longer than the verifier's wall-clock limit; 0: 30 s more
    int max_attempts = 3;             // claims of one run before it is refused
    std::int64_t idle_poll_ms = 500;  // how often an idle thread looks for work others queued
};

class VerifierPool {
public:
    VerifierPool(Store& store, VerifierLimits limits, PoolSettings settings);
    ~VerifierPool();
    VerifierPool(const VerifierPool&) = delete;
    VerifierPool& operator=(const VerifierPool&) = delete;

    // A run was queued here: an idle thread looks at once.
    void Wake();
    // Lets each thread finish the run in hand, then ends them.
    void Stop();

private:
    void Work();
    void Retry(const Job& job);
    void Pause(std::int64_t ms);

    Store& store_;
    VerifierLimits limits_;
    PoolSettings settings_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::uint64_t wakes_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace board
