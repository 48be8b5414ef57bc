// One piece of start-up work (finding and opening the font, decoding a long
// sound) that the SDL backend moves off the game's thread so the first frame
// is not kept waiting for it. On a desktop it runs on a thread of its own; the
// browser build has no threads and runs it on the spot. Each has its own file,
// chosen by src/CMakeLists.txt (background_task_threads.cpp,
// web/background_task.cpp).
//
// Only the thread that owns the task calls its members; the work must touch
// nothing that thread uses until Finish has returned.
#pragma once

#include <functional>
#include <thread>

namespace platform::sdl {

class BackgroundTask {
public:
    BackgroundTask() = default;
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;
    // Cancel()s: work still to begin never runs.
    ~BackgroundTask();

    // Gives the task its work (replacing work that has not begun).
    void Assign(std::function<void()> work);
    // Begins the work away from this thread (the browser: runs it now). Does
    // nothing once it has begun.
    void Start();
    // Returns once the work has run: waits for it, or runs it here and now if
    // it never began.
    void Finish();
    // Waits for work that has begun; work that has not never runs.
    void Cancel();

    bool begun() const { return begun_; }

private:
    std::function<void()> work_;
    std::thread thread_;
    bool begun_ = false;
    bool done_ = false;
};

}  // namespace platform::sdl
