// Background work in the browser: the page has one thread, so a task's work
// runs where it is started.
#include "platform/sdl/background_task.h"

#include <utility>

namespace platform::sdl {

BackgroundTask::~BackgroundTask() = default;

void BackgroundTask::Assign(std::function<void()> work) {
    work_ = std::move(work);
    begun_ = done_ = false;
}

void BackgroundTask::Start() {
    Finish();
}

void BackgroundTask::Finish() {
    if (!work_ || done_) return;
    work_();
    begun_ = done_ = true;
}

void BackgroundTask::Cancel() {}

}  // namespace platform::sdl
