// Runs orvenhal-verify on one recording in a process of its own, under
// limits: CPU seconds, address space, wall-clock time, no files written, and
// it dies with the thread that started it. Whatever happens to it becomes
// that run's verdict: a crash, a kill or a hang is a refusal, never more.
#pragma once

#include <cstdint>
#include <string>

#include "common/verdict.h"

namespace board {

struct VerifierLimits {
    std::string program;           // the orvenhal-verify binary
    int cpu_seconds = 10;          // about 100 hours of frames' worth at 0.1 s per ten minutes
    std::int64_t memory_mb = 512;  // address space; 0: none (sanitizer builds reserve terabytes)
    int wall_seconds = 20;
    int nice = 10;  // verification yields the CPU to serving requests
    std::uint64_t max_frames = 5ull * 60 * 60 * 60;  // five hours of play
};

Verdict VerifyInChild(const std::string& recording, const VerifierLimits& limits);

}  // namespace board
