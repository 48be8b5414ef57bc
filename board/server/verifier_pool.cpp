/*
 * Runs a fixed set of threads that take queued runs from the store, have them checked in a child
 * process and write the verdicts back. Work is the loop of each thread: a claim ends with a
 * verdict handed to Finish, with an early release through Retry after a timeout, or, after an
 * error, with its lease running out. Pause, Wake and Stop share one mutex and condition variable,
 * so a new run or a shutdown can cut a pause short. Alive reads the atomic beats without that
 * lock.
 */
#include "server/verifier_pool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace board {
namespace {

// A run submitted for one of its games keeps that game alone: the games
// before it were played to reach it, and are on the board (or not) by their
// own submissions.
Verdict OnlyGame(Verdict verdict, int game) {
    // Games count from 1, and 0 keeps them all. With 3 finished games, game 2 keeps games[1] and
    // game 4 is refused; a negative number turns huge in the cast below and is refused too.
    if (game == 0 || !verdict.verified) return verdict;
    if (static_cast<std::size_t>(game) > verdict.games.size()) {
        return Verdict::Refused("no_such_game",
                                "the recording holds " + std::to_string(verdict.games.size()) +
                                    " finished games, not game " + std::to_string(game));
    }
    verdict.games = {verdict.games[static_cast<std::size_t>(game) - 1]};
    return verdict;
}

// Steady time, so that setting the system clock cannot make a working thread look stuck to Alive.
std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The size of beats_ comes from settings_, since the parameter has been moved from by then;
// settings_ must stay declared before beats_.
VerifierPool::VerifierPool(Store& store, VerifierLimits limits, PoolSettings settings)
    : store_(store),
      limits_(std::move(limits)),
      settings_(std::move(settings)),
      beats_(new std::atomic<std::int64_t>[static_cast<std::size_t>(settings_.threads)]) {
    for (int k = 0; k < settings_.threads; ++k) {
        // Set before the thread starts, so Alive counts a thread that has not reached its loop
        // yet.
        beats_[static_cast<std::size_t>(k)] = SteadyMs();
        threads_.emplace_back([this, k] { Work(k); });
    }
}

int VerifierPool::Alive() const {
    const std::int64_t now = SteadyMs();
    int alive = 0;
    for (int k = 0; k < settings_.threads; ++k) {
        const std::int64_t beat = beats_[static_cast<std::size_t>(k)];
        // With a lease of 60000 ms and a poll of 500 ms, a beat counts until it is 65500 ms old.
        // Beats move only at the top of Work's loop, so a thread that spends longer than that on
        // one run drops out of the count.
        if (beat != 0 && now - beat < settings_.lease_ms + settings_.idle_poll_ms + 5000) ++alive;
    }
    return alive;
}

VerifierPool::~VerifierPool() {
    Stop();
}

void VerifierPool::Wake() {
    {
        std::lock_guard lock(mutex_);
        ++wakes_;
    }
    wake_.notify_one();
}

// May be called again, as the destructor does: joined threads are skipped. It must not be called
// from on_verdict, which runs on a worker thread that would then join itself.
void VerifierPool::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) {
        if (t.joinable()) t.join();
    }
}

void VerifierPool::Pause(std::int64_t ms) {
    std::unique_lock lock(mutex_);
    // Comparing with the count at entry tells a real Wake from a spurious wakeup. A Wake that came
    // before this point is not noticed here, and the timeout bounds the delay.
    const std::uint64_t seen = wakes_;
    wake_.wait_for(lock, std::chrono::milliseconds(ms),
                   [&] { return stopping_ || wakes_ != seen; });
}

// A busy machine is not the recording's fault: the run waits a little
// longer each time, then goes back to the queue.
void VerifierPool::Retry(const Job& job) {
    // The first attempt waits 5 s, the second 10 s, and from the sixth on the wait stays at 30 s.
    const std::int64_t delay_ms = std::min<std::int64_t>(30000, 5000LL * job.attempts);
    std::fprintf(stderr,
                 "orvenhal-board: run %lld took longer than %d s to verify; trying again in "
                 "%lld s\n",
                 static_cast<long long>(job.id), limits_.wall_seconds,
                 static_cast<long long>(delay_ms / 1000));
    try {
        store_.Release(job, delay_ms);
    } catch (const std::exception& e) {
        // The lease runs out instead.
        std::fprintf(stderr, "orvenhal-board: cannot give run %lld back: %s\n",
                     static_cast<long long>(job.id), e.what());
    }
}

void VerifierPool::Work(int thread) {
    auto& beat = beats_[static_cast<std::size_t>(thread)];
    for (;;) {
        beat = SteadyMs();
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                beat = 0;
                return;
            }
        }
        std::optional<Job> job;
        try {
            job = store_.Claim(settings_.lease_ms);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "orvenhal-board: cannot claim a run: %s\n", e.what());
            Pause(1000);
            continue;
        }
        if (!job) {
            Pause(settings_.idle_poll_ms);
            continue;
        }
        Verdict verdict;
        const auto started = std::chrono::steady_clock::now();
        // Claims that ended in an exception count as well, so a run that never gets as far as a
        // verdict is refused here without another try: with 3 attempts allowed, on the fourth
        // claim.
        if (job->attempts > settings_.max_attempts) {
            verdict = Verdict::Refused("verifier_failed",
                                       "verification did not finish in " +
                                           std::to_string(settings_.max_attempts) + " attempts");
        } else {
            try {
                verdict = VerifyInChild(job->recording, limits_);
                // Only a timeout is retried. On the last allowed attempt it becomes a final
                // refusal under the same reason as other verifier failures.
                if (verdict.reason == kTimedOut) {
                    if (job->attempts < settings_.max_attempts) {
                        Retry(*job);
                        continue;
                    }
                    verdict.reason = "verifier_failed";
                    verdict.message += " (" + std::to_string(job->attempts) + " times)";
                }
                verdict = OnlyGame(std::move(verdict), job->only_game);
            } catch (const std::exception& e) {
                // Nothing is written: the lease runs out and the run is claimed again.
                std::fprintf(stderr, "orvenhal-board: cannot verify run %lld: %s\n",
                             static_cast<long long>(job->id), e.what());
                Pause(1000);
                continue;
            }
        }
        // A database out of reach for a while: try again as long as the claim may still stand.
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        // Counted from the end of the verification, not from the claim. `took` is already fixed,
        // so waiting for the database does not add to the reported seconds.
        const auto give_up =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.lease_ms);
        for (;;) {
            try {
                const bool written = store_.Finish(*job, verdict);
                if (settings_.on_verdict)
                    settings_.on_verdict(*job, verdict, took.count(), written);
                break;
            } catch (const std::exception& e) {
                bool stopping = false;
                {
                    std::lock_guard lock(mutex_);
                    stopping = stopping_;
                }
                // Checked only after a failed write, so even during a shutdown the verdict gets at
                // least one try.
                if (stopping || std::chrono::steady_clock::now() > give_up) {
                    std::fprintf(stderr,
                                 "orvenhal-board: cannot record the verdict of run %lld: %s\n",
                                 static_cast<long long>(job->id), e.what());
                    break;
                }
                Pause(250);
            }
        }
    }
}

}  // namespace board
