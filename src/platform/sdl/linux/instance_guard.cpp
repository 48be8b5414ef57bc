// Second-copy guard on an abstract-namespace AF_UNIX socket (Linux).
#include "platform/sdl/instance_guard.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace platform::sdl {
namespace {

constexpr std::string_view kPrefix = "orvenhal-instance-";

bool IsPlainByte(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.';
}

}  // namespace

std::string InstanceGuard::SocketName(std::string_view caption) {
  // Bytes other than [A-Za-z0-9._-] are hex-escaped, so two different
  // captions (Shift-JIS ones included) never share a name.
  std::string name(kPrefix);
  for (const char c : caption) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsPlainByte(byte)) {
      name.push_back(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      name += escaped;
    }
  }
  // sun_path holds 108 bytes, the first of which is the abstract NUL. A name
  // too long is cut and ends in a hash of the whole caption instead.
  constexpr std::size_t kMaxName = sizeof(sockaddr_un{}.sun_path) - 1;
  if (name.size() > kMaxName) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : caption) {
      hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    char suffix[18];
    std::snprintf(suffix, sizeof suffix, "#%016llx", static_cast<unsigned long long>(hash));
    name.resize(kMaxName - std::strlen(suffix));
    name += suffix;
  }
  return name;
}

InstanceGuard::Result InstanceGuard::Acquire(std::string_view caption) {
  Release();
  const std::string name = SocketName(caption);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Result::kAcquired;

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    const int error = errno;
    close(fd);
    if (error == EADDRINUSE) return Result::kHeldElsewhere;
    return Result::kAcquired;
  }
  fd_ = fd;
  return Result::kAcquired;
}

void InstanceGuard::Release() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

}  // namespace platform::sdl
