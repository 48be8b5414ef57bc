// Second-copy guard in the browser: tabs share no sockets, so the running
// game holds a Web Lock (navigator.locks) named after its caption. The
// browser drops the lock when the tab closes or reloads, however that
// happens. Without Web Locks (an old browser, a page not served over a secure
// origin) nothing is guarded and the game runs.
#include "platform/sdl/instance_guard.h"

#include <emscripten.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace platform::sdl {
namespace {

// Asks for the lock without waiting for it; 1 when held now (or when the
// browser has no Web Locks), 0 when another tab holds it. The lock is kept by
// a promise that only ReleaseWebLock settles. Suspends the caller (Asyncify)
// until the browser has answered.
// JavaScript, not C++: kept out of the formatter.
// clang-format off
EM_ASYNC_JS(int, AcquireWebLock, (const char* name), {
    if (!navigator.locks || !navigator.locks.request) return 1;
    try {
        return await new Promise((answer, fail) => {
            navigator.locks.request(UTF8ToString(name), {ifAvailable: true}, (lock) => {
                if (lock === null) {
                    answer(0);
                    return undefined;
                }
                answer(1);
                return new Promise((release) => { Module.orvenhalReleaseLock = release; });
            }).catch(fail);
        });
    } catch (error) {
        return 1;
    }
});

EM_JS(void, ReleaseWebLock, (), {
    if (Module.orvenhalReleaseLock) {
        Module.orvenhalReleaseLock();
        delete Module.orvenhalReleaseLock;
    }
});
// clang-format on

}  // namespace

std::string InstanceGuard::Name(std::string_view caption) {
    // Lock names are any string; the escaping keeps them alike across systems.
    constexpr std::size_t kMaxName = 200;
    return EscapedGuardName("orvenhal-instance-", caption, kMaxName);
}

InstanceGuard::Result InstanceGuard::Acquire(std::string_view caption) {
    Release();
    if (AcquireWebLock(Name(caption).c_str()) == 0) {
        // The page shows this line where the game would be.
        std::fprintf(stderr, "orvenhal: already running in another tab of this browser\n");
        return Result::kHeldElsewhere;
    }
    handle_ = 0;  // held: the lock itself lives in the page
    return Result::kAcquired;
}

void InstanceGuard::Release() {
    if (handle_ != kNone) {
        ReleaseWebLock();
        handle_ = kNone;
    }
}

}  // namespace platform::sdl
