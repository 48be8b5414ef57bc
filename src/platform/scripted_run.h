// The controls a script (a test, a benchmark, a memory checker) gives a run
// of the program through the environment, read by InitPlatform:
//   ORVENHAL_EXIT_AFTER_FRAMES=N      the window counts as closed once N
//                                     frames have been presented;
//   ORVENHAL_HOLD_AFTER_FRAMES=a,b,.. after presenting frame a (then b, ...)
//                                     the program says so on standard error
//                                     and waits for a line on standard input,
//                                     so a script can look at exactly that frame.
// A value that is not a positive count, or not an increasing list of them,
// counts as unset. Beside the headless switch of session.h, the other way a
// run is set up from outside the game; any backend can keep one.
#pragma once

#include <vector>

namespace platform {

class ScriptedRun {
public:
    // Both controls as the environment gives them now.
    static ScriptedRun FromEnvironment();

    // Called by PresentScreen for each presented frame: counts it, and holds
    // after it when it is one to hold after.
    void CountPresent();
    // true once the frames to run have been presented; never without
    // ORVENHAL_EXIT_AFTER_FRAMES.
    bool Finished() const { return exit_after_ > 0 && presents_ >= exit_after_; }

private:
    long exit_after_ = 0;  // 0: run until closed
    std::vector<long> hold_after_;
    long presents_ = 0;
};

}  // namespace platform
