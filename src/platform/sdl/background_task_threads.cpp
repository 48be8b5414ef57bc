// Background work on a desktop: one thread per task, joined by its owner.
#include "platform/sdl/background_task.h"

#include <system_error>
#include <utility>

namespace platform::sdl {

BackgroundTask::~BackgroundTask() {
    Cancel();
}

void BackgroundTask::Assign(std::function<void()> work) {
    Cancel();
    work_ = std::move(work);
    begun_ = done_ = false;
}

void BackgroundTask::Start() {
    if (!work_ || begun_) return;
    begun_ = true;
    try {
        thread_ = std::thread(work_);
    } catch (const std::system_error&) {
        // No thread to be had: the work runs when it is needed.
        begun_ = false;
    }
}

void BackgroundTask::Finish() {
    if (!work_ || done_) return;
    if (thread_.joinable()) {
        thread_.join();
    } else {
        work_();
    }
    begun_ = done_ = true;
}

void BackgroundTask::Cancel() {
    if (thread_.joinable()) {
        thread_.join();
        done_ = true;
    }
}

}  // namespace platform::sdl
