// The sound device's opening on its own thread, and what the game's thread
// makes of it.
#include "platform/sdl/sound_device.h"

#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sdl/sound_server.h"

namespace platform::sdl {
namespace {

// The mixer's format on every device; SDL converts where a device differs.
constexpr int kFrequency = 44100;
constexpr int kChannels = 2;
constexpr int kChunkFrames = 1024;
// How long LoadSound and PlaySound wait for a device being opened, counted
// from the start of the opening: any working device opens well within it, so
// sounds the mixer must check are checked at load; past it, sounds are kept
// and decoded once it opens.
constexpr Uint64 kLoadWaitMs = 250;
// How long one question to the sound server may take, and how often it is
// asked again while it has no output.
constexpr int kAskTimeoutMs = 1000;
constexpr int kAskAgainMs = 500;

// One opening of the device, shared between the game's thread and the one
// doing it (which may outlive the platform when the device never answers).
struct Opening {
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;           // the game's thread gives up on it
    bool in_sdl = false;         // the opening thread is inside SDL: it cannot be called back
    bool done = false;           // the opening thread has finished
    bool opened = false;         // with the mixer open on a device
    bool sdl_audio = false;      // with SDL's audio started (it may report a device added later)
    bool mixer_started = false;  // with Mix_Init called (Mix_Quit is owed)
    std::string error;           // why it did not open
};

enum class Device {
    kNone,      // not started, or no audio driver or mixer at all: no sound for good
    kNotBegun,  // started; the opening begins after the first frame
    kOpening,   // an opening is under way
    kOpen,      // the mixer is open
    kAwaiting,  // no device now: waiting for SDL to report one added
};

struct DeviceState {
    Device device = Device::kNone;
    std::shared_ptr<Opening> opening;
    Uint64 opening_began = 0;
    bool said_off = false;       // "sound is off" has been said
    bool mixer_started = false;  // an opening called Mix_Init
    bool mixer_open = false;     // the mixer is open (CloseDevice closes it)
    bool left_opening = false;   // CloseDevice left an opening to itself
};

DeviceState g_device;

// Runs on the opening thread: waits while the sound server has no output,
// then starts SDL's audio and opens the mixer on the default device.
void OpenDevice(const std::shared_ptr<Opening>& opening) {
    for (;;) {
        if (AskSoundServer(kAskTimeoutMs) != SoundServer::kNoOutput) break;
        std::unique_lock<std::mutex> lock(opening->mutex);
        opening->changed.wait_for(lock, std::chrono::milliseconds(kAskAgainMs),
                                  [&] { return opening->stop; });
        if (opening->stop) break;
    }
    {
        std::lock_guard<std::mutex> lock(opening->mutex);
        if (opening->stop) {
            opening->done = true;
            opening->changed.notify_all();
            return;
        }
        opening->in_sdl = true;
    }
    bool opened = false;
    bool sdl_audio = SDL_WasInit(SDL_INIT_AUDIO) != 0;
    bool mixer_started = false;
    std::string error;
    const MixerLibrary* mixer = LoadMixerLibrary();
    if (mixer == nullptr) {
        error = SDL_GetError();
    } else if (!sdl_audio && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
    } else {
        sdl_audio = true;
        mixer_started = true;
        mixer->Mix_Init(MIX_INIT_MP3);
        if (mixer->Mix_OpenAudioDevice(kFrequency, AUDIO_S16SYS, kChannels, kChunkFrames, nullptr,
                                       0) == 0) {
            opened = true;
        } else {
            error = Mix_GetError();
        }
    }
    std::lock_guard<std::mutex> lock(opening->mutex);
    opening->in_sdl = false;
    opening->done = true;
    opening->opened = opened;
    opening->sdl_audio = sdl_audio;
    opening->mixer_started = mixer_started;
    opening->error = error;
    opening->changed.notify_all();
}

int RunOpening(void* data) {
    auto* opening = static_cast<std::shared_ptr<Opening>*>(data);
    OpenDevice(*opening);
    delete opening;
    return 0;
}

// Begins opening the device on a thread of its own; where no thread can be
// made (the browser), opens it here and now.
void BeginOpening() {
    g_device.device = Device::kOpening;
    g_device.opening = std::make_shared<Opening>();
    g_device.opening_began = SDL_GetTicks64();
    auto* shared = new std::shared_ptr<Opening>(g_device.opening);
    SDL_Thread* thread = SDL_CreateThread(RunOpening, "orvenhal-audio", shared);
    if (thread != nullptr) {
        SDL_DetachThread(thread);
    } else {
        RunOpening(shared);
    }
}

}  // namespace

const MixerLibrary& Mixer() {
    return *LoadMixerLibrary();
}

void StartDevice() {
    g_device = {};
    g_device.device = Device::kNotBegun;
}

bool BeginDeviceIfNotBegun() {
    if (g_device.device != Device::kNotBegun) return false;
    BeginOpening();
    return true;
}

bool SettleDevice(bool wait) {
    if (g_device.device != Device::kOpening) return false;
    Opening& opening = *g_device.opening;
    {
        std::unique_lock<std::mutex> lock(opening.mutex);
        const Uint64 until = g_device.opening_began + kLoadWaitMs;
        const Uint64 now = SDL_GetTicks64();
        if (wait && now < until) {
            opening.changed.wait_for(lock, std::chrono::milliseconds(until - now),
                                     [&] { return opening.done; });
        }
        if (!opening.done) return false;
    }
    // The opening thread has ended: what it left is the game thread's alone.
    g_device.mixer_started = g_device.mixer_started || opening.mixer_started;
    const bool opened = opening.opened;
    if (opened) {
        g_device.device = Device::kOpen;
        g_device.mixer_open = true;
    } else {
        if (!g_device.said_off)
            std::fprintf(stderr, "orvenhal: sound is off: %s\n", opening.error.c_str());
        g_device.said_off = true;
        g_device.device = opening.sdl_audio ? Device::kAwaiting : Device::kNone;
    }
    g_device.opening.reset();
    return opened;
}

bool DeviceOpen() {
    return g_device.mixer_open;
}

bool DeviceGone() {
    return g_device.device == Device::kNone;
}

void ReopenDevice() {
    if (g_device.device != Device::kOpen) return;
    Mixer().Mix_HaltChannel(-1);
    Mixer().Mix_CloseAudio();
    g_device.mixer_open = false;
    // Started again by the next opening, after the sound server has an output
    // again: SDL's PulseAudio support must not meet a server without one.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    BeginOpening();
}

void DeviceAdded() {
    if (g_device.device == Device::kAwaiting) BeginOpening();
}

bool StopDeviceOpening() {
    if (g_device.opening != nullptr) {
        Opening& opening = *g_device.opening;
        const std::lock_guard<std::mutex> lock(opening.mutex);
        opening.stop = true;
        opening.changed.notify_all();
        if (opening.in_sdl) {
            g_device.left_opening = true;  // it may never come back: it is left to itself
        } else if (opening.done) {
            g_device.mixer_open = g_device.mixer_open || opening.opened;
            g_device.mixer_started = g_device.mixer_started || opening.mixer_started;
        }
    }
    return g_device.mixer_open;
}

void CloseDevice() {
    if (g_device.mixer_open) Mixer().Mix_CloseAudio();
    if (g_device.mixer_started && !g_device.left_opening) Mixer().Mix_Quit();
    const bool left_opening = g_device.left_opening;
    g_device = {};
    g_device.left_opening = left_opening;
}

bool DeviceLeftOpening() {
    return g_device.left_opening;
}

}  // namespace platform::sdl
