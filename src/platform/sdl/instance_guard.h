// Keeps a second copy of the program, in the same user's session, from
// starting: the running copy holds a name made from its window caption. The
// system drops the name when the process ends, however it ends, and no file
// is ever written, so a crash or kill -9 leaves no stale lock behind. Each
// system has its own way to hold the name (linux/: an abstract-namespace Unix
// socket; windows/: a named mutex in the session's Local\ namespace; web/: a
// Web Lock, held until the browser tab closes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace platform::sdl {

class InstanceGuard {
public:
    enum class Result { kAcquired, kHeldElsewhere };

    InstanceGuard() = default;
    ~InstanceGuard() { Release(); }
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;
    // Moving hands the held name over; the backend's state is reset by
    // assigning a fresh one, which gives up the name it held.
    InstanceGuard(InstanceGuard&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}
    InstanceGuard& operator=(InstanceGuard&& other) noexcept {
        if (this != &other) {
            Release();
            handle_ = std::exchange(other.handle_, kNone);
        }
        return *this;
    }

    // Claims the name for `caption`. kHeldElsewhere when another copy of this
    // user holds it. If the name cannot be made or checked at all, the guard is
    // simply not kept and kAcquired is returned: the program runs rather than
    // refusing to start.
    Result Acquire(std::string_view caption);
    // Gives the name up; harmless when nothing is held.
    void Release();
    bool held() const { return handle_ != kNone; }

    // The name held for `caption` by this user.
    static std::string Name(std::string_view caption);

private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t handle_ = kNone;  // the socket's descriptor or the mutex's handle
};

// `prefix` followed by `caption` with every byte other than [A-Za-z0-9._-]
// hex-escaped as %XX, so two different captions (Shift-JIS ones included)
// never share a name. A name longer than `max_length` is cut and ends in a
// hash of the whole caption instead. Used by each system's Name.
std::string EscapedGuardName(std::string_view prefix, std::string_view caption,
                             std::size_t max_length);

}  // namespace platform::sdl
