// Second-copy guard on Linux: an abstract-namespace AF_UNIX socket, listening.
// Abstract names carry no permissions, so any process may bind any name: the
// name holds the user id (one user's game never stops another's), and a
// holder found on the name counts only when its credentials show this user
// (a process of another user squatting the name cannot keep the game from
// starting).
#include "platform/sdl/instance_guard.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace platform::sdl {
namespace {

struct SocketAddress {
    sockaddr_un address{};
    socklen_t length = 0;
};

SocketAddress AbstractAddress(const std::string& name) {
    SocketAddress result;
    result.address.sun_family = AF_UNIX;
    std::memcpy(result.address.sun_path + 1, name.data(), name.size());
    result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return result;
}

// True when the socket bound at `address` is a copy of this user's: it
// listens and its owner has our user id. A copy never accepts, so a full
// queue of waiting connections also means a copy listens there.
bool HeldByThisUser(const SocketAddress& address) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return true;  // cannot check: keep to the safe side of a second copy
    bool ours = false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0) {
        ucred peer{};
        socklen_t size = sizeof peer;
        ours = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
    } else {
        ours = errno == EAGAIN;
    }
    close(fd);
    return ours;
}

}  // namespace

std::string InstanceGuard::Name(std::string_view caption) {
    // sun_path holds 108 bytes, the first of which is the abstract NUL.
    constexpr std::size_t kMaxName = sizeof(sockaddr_un{}.sun_path) - 1;
    const std::string prefix = "orvenhal-instance-" + std::to_string(getuid()) + "-";
    return EscapedGuardName(prefix, caption, kMaxName);
}

InstanceGuard::Result InstanceGuard::Acquire(std::string_view caption) {
    Release();
    const SocketAddress address = AbstractAddress(Name(caption));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Result::kAcquired;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
        const int error = errno;
        close(fd);
        if (error == EADDRINUSE && HeldByThisUser(address)) return Result::kHeldElsewhere;
        return Result::kAcquired;
    }
    // Listening lets a later copy connect and read our credentials.
    listen(fd, SOMAXCONN);
    handle_ = fd;
    return Result::kAcquired;
}

void InstanceGuard::Release() {
    if (handle_ != kNone) {
        close(static_cast<int>(handle_));
        handle_ = kNone;
    }
}

}  // namespace platform::sdl
