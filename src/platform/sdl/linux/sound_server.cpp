// Linux: asks the PulseAudio server (PulseAudio itself, or PipeWire's) for
// its default sink through libpulse, loaded on first use so that a system
// without it, and the game's start, pay nothing for it.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/sdl/linux/loaded_library.h"
#include "platform/sdl/sound_server.h"

namespace platform::sdl {
namespace {

// The few libpulse functions the question takes.
#define ORVENHAL_PULSE_FUNCTIONS(X) \
    X(pa_mainloop_new)              \
    X(pa_mainloop_free)             \
    X(pa_mainloop_get_api)          \
    X(pa_mainloop_prepare)          \
    X(pa_mainloop_poll)             \
    X(pa_mainloop_dispatch)         \
    X(pa_context_new)               \
    X(pa_context_connect)           \
    X(pa_context_disconnect)        \
    X(pa_context_unref)             \
    X(pa_context_get_state)         \
    X(pa_context_get_server_info)   \
    X(pa_operation_unref)

struct Pulse {
#define ORVENHAL_PULSE_POINTER(name) decltype(&::name) name = nullptr;
    ORVENHAL_PULSE_FUNCTIONS(ORVENHAL_PULSE_POINTER)
#undef ORVENHAL_PULSE_POINTER
};

// libpulse, loaded once and kept; nullptr when it is not installed.
const Pulse* LoadPulse() {
    static std::once_flag once;
    static Pulse pulse;
    static bool loaded = false;
    std::call_once(once, [] {
        void* library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return;
        loaded = true;
#define ORVENHAL_PULSE_FIND(name) loaded = FindFunction(library, #name, pulse.name) && loaded;
        ORVENHAL_PULSE_FUNCTIONS(ORVENHAL_PULSE_FIND)
#undef ORVENHAL_PULSE_FIND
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
    pa_mainloop* loop = pa->pa_mainloop_new();
    if (loop == nullptr) return SoundServer::kUnknown;
    pa_context* context = pa->pa_context_new(pa->pa_mainloop_get_api(loop), "Orvenhal");
    if (context == nullptr) {
        pa->pa_mainloop_free(loop);
        return SoundServer::kUnknown;
    }
    SoundServer result = SoundServer::kNoOutput;  // unless it answers in time
    Answer answer;
    if (pa->pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        result = SoundServer::kUnknown;  // no server there
    } else {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        pa_operation* asking = nullptr;
        for (;;) {
            const pa_context_state_t state = pa->pa_context_get_state(context);
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
                result = SoundServer::kUnknown;  // refused: SDL will find no server either
                break;
            }
            if (state == PA_CONTEXT_READY && asking == nullptr) {
                asking = pa->pa_context_get_server_info(context, TakeServerInfo, &answer);
                if (asking == nullptr) break;
            }
            if (answer.answered) {
                result = answer.has_sink ? SoundServer::kHasOutput : SoundServer::kNoOutput;
                break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            if (pa->pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0 ||
                pa->pa_mainloop_poll(loop) < 0 || pa->pa_mainloop_dispatch(loop) < 0) {
                break;
            }
        }
        pa->pa_context_disconnect(context);  // cancels the question if it is still open
        if (asking != nullptr) pa->pa_operation_unref(asking);
    }
    pa->pa_context_unref(context);
    pa->pa_mainloop_free(loop);
    return result;
}

}  // namespace platform::sdl
