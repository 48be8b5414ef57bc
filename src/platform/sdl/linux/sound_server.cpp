// Linux: asks the PulseAudio server (PulseAudio itself, or PipeWire's) for
// its default sink through libpulse, loaded on first use so that a system
// without it, and the game's start, pay nothing for it.
#include <dlfcn.h>
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/sdl/sound_server.h"

namespace platform::sdl {
namespace {

// The few libpulse functions the question takes.
struct Pulse {
    decltype(&pa_mainloop_new) mainloop_new = nullptr;
    decltype(&pa_mainloop_free) mainloop_free = nullptr;
    decltype(&pa_mainloop_get_api) mainloop_get_api = nullptr;
    decltype(&pa_mainloop_prepare) mainloop_prepare = nullptr;
    decltype(&pa_mainloop_poll) mainloop_poll = nullptr;
    decltype(&pa_mainloop_dispatch) mainloop_dispatch = nullptr;
    decltype(&pa_context_new) context_new = nullptr;
    decltype(&pa_context_connect) context_connect = nullptr;
    decltype(&pa_context_disconnect) context_disconnect = nullptr;
    decltype(&pa_context_unref) context_unref = nullptr;
    decltype(&pa_context_get_state) context_get_state = nullptr;
    decltype(&pa_context_get_server_info) context_get_server_info = nullptr;
    decltype(&pa_operation_unref) operation_unref = nullptr;
};

template <typename F>
bool Find(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

// libpulse, loaded once and kept; nullptr when it is not installed.
const Pulse* LoadPulse() {
    static std::once_flag once;
    static Pulse pulse;
    static bool loaded = false;
    std::call_once(once, [] {
        void* library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return;
        loaded = Find(library, "pa_mainloop_new", pulse.mainloop_new) &&
                 Find(library, "pa_mainloop_free", pulse.mainloop_free) &&
                 Find(library, "pa_mainloop_get_api", pulse.mainloop_get_api) &&
                 Find(library, "pa_mainloop_prepare", pulse.mainloop_prepare) &&
                 Find(library, "pa_mainloop_poll", pulse.mainloop_poll) &&
                 Find(library, "pa_mainloop_dispatch", pulse.mainloop_dispatch) &&
                 Find(library, "pa_context_new", pulse.context_new) &&
                 Find(library, "pa_context_connect", pulse.context_connect) &&
                 Find(library, "pa_context_disconnect", pulse.context_disconnect) &&
                 Find(library, "pa_context_unref", pulse.context_unref) &&
                 Find(library, "pa_context_get_state", pulse.context_get_state) &&
                 Find(library, "pa_context_get_server_info", pulse.context_get_server_info) &&
                 Find(library, "pa_operation_unref", pulse.operation_unref);
    });
    return loaded ? &pulse : nullptr;
}

// SDL takes PulseAudio only when no other driver is named.
bool SdlMayUsePulse() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return driver == nullptr || *driver == '\0' || std::strstr(driver, "pulse") != nullptr;
}

struct Answer {
    bool answered = false;
    bool has_sink = false;
};

void TakeServerInfo(pa_context*, const pa_server_info* info, void* data) {
    auto* answer = static_cast<Answer*>(data);
    answer->answered = true;
    // PipeWire names a placeholder while no session manager has chosen a sink;
    // a stream opened then waits half a minute for one.
    answer->has_sink = info != nullptr && info->default_sink_name != nullptr &&
                       info->default_sink_name[0] != '\0' &&
                       std::strcmp(info->default_sink_name, "@DEFAULT_SINK@") != 0;
}

}  // namespace

SoundServer AskSoundServer(int timeout_ms) {
    if (!SdlMayUsePulse()) return SoundServer::kUnknown;
    const Pulse* pa = LoadPulse();
    if (pa == nullptr) return SoundServer::kUnknown;
    pa_mainloop* loop = pa->mainloop_new();
    if (loop == nullptr) return SoundServer::kUnknown;
    pa_context* context = pa->context_new(pa->mainloop_get_api(loop), "Orvenhal");
    if (context == nullptr) {
        pa->mainloop_free(loop);
        return SoundServer::kUnknown;
    }
    SoundServer result = SoundServer::kNoOutput;  // unless it answers in time
    Answer answer;
    if (pa->context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        result = SoundServer::kUnknown;  // no server there
    } else {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        pa_operation* asking = nullptr;
        for (;;) {
            const pa_context_state_t state = pa->context_get_state(context);
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
                result = SoundServer::kUnknown;  // refused: SDL will find no server either
                break;
            }
            if (state == PA_CONTEXT_READY && asking == nullptr) {
                asking = pa->context_get_server_info(context, TakeServerInfo, &answer);
                if (asking == nullptr) break;
            }
            if (answer.answered) {
                result = answer.has_sink ? SoundServer::kHasOutput : SoundServer::kNoOutput;
                break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            if (pa->mainloop_prepare(loop, static_cast<int>(left.count())) < 0 ||
                pa->mainloop_poll(loop) < 0 || pa->mainloop_dispatch(loop) < 0) {
                break;
            }
        }
        pa->context_disconnect(context);  // cancels the question if it is still open
        if (asking != nullptr) pa->operation_unref(asking);
    }
    pa->context_unref(context);
    pa->mainloop_free(loop);
    return result;
}

}  // namespace platform::sdl
