// Runs orvenhal-verify on one recording in a process of its own, under
// limits: CPU seconds, address space, wall-clock time, no files written, and
// it dies with the thread that started it. Whatever happens to it becomes
// that run's verdict: a crash, a kill or a hang is a refusal, never more.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/verdict.h"

namespace board {

struct VerifierLimits {
    std::string program;  // the orvenhal-verify binary
    // The CPU seconds a verification may take and its wall-clock time; 0:
    // from max_frames (VerifierLimits::Fill).
    int cpu_seconds = 0;
    int wall_seconds = 0;
    std::int64_t memory_mb = 512;  // address space; 0: none (sanitizer builds reserve terabytes)
    int nice = 10;                 // verification yields the CPU to serving requests
    std::uint64_t max_frames = 5ull * 60 * 60 * 60;  // five hours of play

    // The limits not set, from the longest recording verified: its frames at
    // 40,000 a CPU second (a program clicking every 30 frames plays about
    // 135,000 a second here, a real game more) and 5 s beside; twice that
    // and 10 s of wall-clock time, for a busy machine.
    void Fill() {
        if (cpu_seconds == 0)
            cpu_seconds = static_cast<int>(std::min<std::uint64_t>(3600, 5 + max_frames / 40000));
        if (wall_seconds == 0) wall_seconds = 2 * cpu_seconds + 10;
    }
};

// The verdict's reason when the wall-clock limit stopped the verifier: the
// machine may only have been busy, so the run is tried again rather than
// refused.
inline constexpr std::string_view kTimedOut = "timed_out";

Verdict VerifyInChild(const std::string& recording, const VerifierLimits& limits);

}  // namespace board
