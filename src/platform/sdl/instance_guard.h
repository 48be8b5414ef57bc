// Keeps a second copy of the program from starting: the running copy holds an
// abstract-namespace Unix socket named after its window caption. The kernel
// drops the name when the process ends, however it ends, and no file is ever
// written, so a crash or kill -9 leaves no stale lock behind.
#pragma once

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
  InstanceGuard(InstanceGuard&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  InstanceGuard& operator=(InstanceGuard&& other) noexcept {
    if (this != &other) {
      Release();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }

  // Claims the name for `caption`. kHeldElsewhere when another process holds
  // it. If the socket cannot be made at all, the guard is simply not kept and
  // kAcquired is returned: the program runs rather than refusing to start.
  Result Acquire(std::string_view caption);
  // Gives the name up; harmless when nothing is held.
  void Release();
  bool held() const { return fd_ >= 0; }

  // The abstract socket name used for `caption`, without the leading NUL.
  static std::string SocketName(std::string_view caption);

 private:
  int fd_ = -1;
};

}  // namespace platform::sdl
