// Second-copy guard on Windows: a named mutex in the Local\ namespace, which
// belongs to the user's logon session, so another user's game never counts.
// The system destroys the mutex when its last handle closes, however the
// process ends.
#include "platform/sdl/instance_guard.h"

#include <windows.h>

namespace platform::sdl {

std::string InstanceGuard::Name(std::string_view caption) {
    return EscapedGuardName("Local\\orvenhal-instance-", caption, MAX_PATH - 1);
}

InstanceGuard::Result InstanceGuard::Acquire(std::string_view caption) {
    Release();
    const std::string name = Name(caption);
    // Existence alone marks the running copy; nobody takes ownership.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) return Result::kAcquired;  // e.g. held under another user's rights
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return Result::kHeldElsewhere;
    }
    handle_ = reinterpret_cast<std::intptr_t>(mutex);
    return Result::kAcquired;
}

void InstanceGuard::Release() {
    if (handle_ != kNone) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = kNone;
    }
}

}  // namespace platform::sdl
