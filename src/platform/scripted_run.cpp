/*
 * Lets the environment end a run after a number of presented frames or pause it at chosen ones.
 * FromEnvironment parses both settings once, and CountPresent then advances the count that the
 * holds and Finished are checked against.
 */
#include "platform/scripted_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

// ORVENHAL_EXIT_AFTER_FRAMES as a positive count, else 0 (run until closed).
long FramesBeforeExit() {
    const char* value = std::getenv("ORVENHAL_EXIT_AFTER_FRAMES");
    if (value == nullptr || *value == '\0') return 0;
    char* end = nullptr;
    errno = 0;
    const long frames = std::strtol(value, &end, 10);
    // strtol reports overflow only through errno, hence the reset above; "12x" fails on the
    // leftover text.
    if (errno != 0 || *end != '\0' || frames <= 0) return 0;
    return frames;
}

// ORVENHAL_HOLD_AFTER_FRAMES, a comma-separated list of presented frames, in
// increasing order; empty when unset or not such a list.
std::vector<long> FramesToHoldAfter() {
    std::vector<long> frames;
    const char* value = std::getenv("ORVENHAL_HOLD_AFTER_FRAMES");
    if (value == nullptr) return frames;
    while (*value != '\0') {
        char* end = nullptr;
        errno = 0;
        const long frame = std::strtol(value, &end, 10);
        // One bad entry drops the whole list: "3,7" holds twice, "7,3" not at all.
        if (errno != 0 || end == value || frame <= 0 ||
            (!frames.empty() && frame <= frames.back()) || (*end != ',' && *end != '\0')) {
            return {};
        }
        frames.push_back(frame);
        value = *end == ',' ? end + 1 : end;
    }
    return frames;
}

}  // namespace

ScriptedRun ScriptedRun::FromEnvironment() {
    ScriptedRun run;
    run.exit_after_ = FramesBeforeExit();
    run.hold_after_ = FramesToHoldAfter();
    return run;
}

void ScriptedRun::CountPresent() {
    ++presents_;
    if (std::find(hold_after_.begin(), hold_after_.end(), presents_) == hold_after_.end()) return;
    std::fprintf(stderr, "orvenhal: holding after frame %ld\n", presents_);
    std::fflush(stderr);
    // End of input also ends the wait, so a run whose standard input is closed does not hang.
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }
}

}  // namespace platform
