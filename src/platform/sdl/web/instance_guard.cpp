// Second-copy guard in the browser: tabs share no sockets, so the running
// game holds a Web Lock (navigator.locks) named after its caption. The
// browser drops the lock when the tab closes, reloads or is discarded,
// however that happens. A second tab waits for the lock, with a notice in the
// picture's place, and starts by itself once it has it. Without Web Locks (an
// old browser, a page not served over a secure origin) nothing is guarded
// and the game runs.
#include "platform/sdl/instance_guard.h"

#include <emscripten.h>

#include <cstddef>
#include <string>

namespace platform::sdl {
namespace {

// Takes the lock, waiting for it while another tab holds it (the page's
// Module.orvenhalOtherTab shows and hides the notice meanwhile); 1 once held
// (or when the browser has no Web Locks). The lock is kept by a promise that
// only ReleaseWebLock settles. Suspends the caller (Asyncify) until then.
// JavaScript, not C++: kept out of the formatter.
// clang-format off
EM_ASYNC_JS(int, AcquireWebLock, (const char* name), {
    if (!navigator.locks || !navigator.locks.request) return 1;
    const lockName = UTF8ToString(name);
    const notice = (waiting) => {
        if (Module.orvenhalOtherTab) Module.orvenhalOtherTab(waiting);
    };
    const take = (options) => new Promise((answer, fail) => {
        navigator.locks.request(lockName, options, (lock) => {
            if (lock === null) {
                answer(0);
                return undefined;
            }
            answer(1);
            return new Promise((release) => { Module.orvenhalReleaseLock = release; });
        }).catch(fail);
    });
    try {
        if (await take({ifAvailable: true}) === 1) return 1;
        notice(true);
        await take({});
        notice(false);
        return 1;
    } catch (error) {
        notice(false);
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
    AcquireWebLock(Name(caption).c_str());  // waits for another tab to let go
    handle_ = 0;                            // held: the lock itself lives in the page
    return Result::kAcquired;
}

void InstanceGuard::Release() {
    if (handle_ != kNone) {
        ReleaseWebLock();
        handle_ = kNone;
    }
}

}  // namespace platform::sdl
