// The verifier threads of one board process: each claims a queued run from
// the store, verifies it in a child process and writes the verdict, until
// the process stops. Any number of such processes may share one database.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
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
    // Called after each verdict is written (`written`: this claim's
    // verdict went in), with the verification's wall-clock seconds.
    std::function<void(const Job& job, const Verdict& verdict, double seconds, bool written)>
        on_verdict;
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

    int Threads() const { return settings_.threads; }
    // Threads that went round their loop within the last lease (a
    // verification ends well within one): the others are stuck or gone.
    int Alive() const;

private:
    void Work(int thread);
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
    // Each thread's last time round its loop (steady clock, ms); 0: ended.
    std::unique_ptr<std::atomic<std::int64_t>[]> beats_;
};

}  // namespace board
