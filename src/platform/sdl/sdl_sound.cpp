// The SDL backend's sound: files (MP3 for the game) decoded whole by
// SDL2_mixer; each sound handle owns a run of mixer channels, so a sound can
// overlap itself that many times without cutting other sounds short.
// Relative paths are read from the folder InitPlatform chose (data_root.h).
//
// Nothing of the mixer is needed before the game's first frame: LoadSound
// reads the file and checks it (sound_check.h), and the mixer decodes it
// whole in the background once a frame is up (the music takes longer to
// decode than everything else the game does before its first frame). A play
// asked for before that has finished starts as soon as it has. A file the
// check does not know is decoded by the mixer at load, or its beginning where
// it is long, which is enough to tell a file SDL2_mixer refuses (LoadSound's
// -1).
//
// The device is opened on a thread of its own, first after the first frame
// (or as soon as a sound must be played, or checked by the mixer, before
// that), so that loading the mixer and a sound server slow to answer, or never
// answering, hold up neither the first frame nor the game; and opened again
// whenever it goes away (a headset unplugged): the game runs silently
// meanwhile. Sounds loaded while there is no device keep their file and are
// decoded once one opens; sounds played looping (the music) start again on
// every device that opens. The mixer's format is fixed, so decoded sounds
// suit any device.
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/data_root.h"
#include "platform/sdl/mixer_library.h"
#include "platform/sdl/sdl_state.h"
#include "platform/sdl/sound_check.h"
#include "platform/sdl/sound_server.h"
#include "platform/whole_file.h"

namespace platform {
namespace {

using sdl::g_state;

constexpr int kMaxBuffersPerSound = 16;
// How much of a file the mixer checks at load: about a second of MP3, a few
// milliseconds of work. Shorter files are decoded whole at once.
constexpr Sint64 kProbeBytes = 16 * 1024;
// How much of a file's end that decoding may read: tags live there.
constexpr Sint64 kProbeTailBytes = 16 * 1024;

// SDL2_mixer's loaders share state of their own; one decodes at a time.
std::mutex g_decode_mutex;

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
    bool left_opening = false;   // ShutdownPlatform left an opening to itself
};

DeviceState g_device;

// Runs on the opening thread: waits while the sound server has no output,
// then starts SDL's audio and opens the mixer on the default device.
void OpenDevice(const std::shared_ptr<Opening>& opening) {
    for (;;) {
        if (sdl::AskSoundServer(kAskTimeoutMs) != sdl::SoundServer::kNoOutput) break;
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
    const sdl::MixerLibrary* mixer = sdl::LoadMixerLibrary();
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

// The mixer, for what runs only with a device open or once one has been.
const sdl::MixerLibrary& Mixer() {
    return *sdl::LoadMixerLibrary();
}

// Decodes a sound file to the mixer's format; nullptr when SDL2_mixer
// refuses it or it holds no sound.
Mix_Chunk* Decode(SDL_RWops* stream) {
    if (stream == nullptr) return nullptr;
    Mix_Chunk* chunk = nullptr;
    {
        const std::lock_guard<std::mutex> lock(g_decode_mutex);
        // The stream is ours to close: SDL_mixer, told to close it, leaks it when
        // no decoder takes some malformed files.
        chunk = Mixer().Mix_LoadWAV_RW(stream, 0);
    }
    SDL_RWclose(stream);
    if (chunk != nullptr && chunk->alen == 0) {
        Mixer().Mix_FreeChunk(chunk);
        chunk = nullptr;
    }
    return chunk;
}

// A file's beginning as a stream: the whole file as far as size, seeking and
// its end go (where decoders look for tags and check the length that a
// header states), but a read runs out kProbeBytes in. Cut short any other
// way, decoders would warn that the file looks damaged.
struct Beginning {
    const std::vector<Uint8>* bytes = nullptr;
    Sint64 position = 0;
};

Sint64 BeginningSize(SDL_RWops* stream) {
    return static_cast<Sint64>(
        static_cast<Beginning*>(stream->hidden.unknown.data1)->bytes->size());
}

Sint64 BeginningSeek(SDL_RWops* stream, Sint64 offset, int whence) {
    auto* beginning = static_cast<Beginning*>(stream->hidden.unknown.data1);
    const Sint64 size = static_cast<Sint64>(beginning->bytes->size());
    const Sint64 base = whence == RW_SEEK_SET   ? 0
                        : whence == RW_SEEK_CUR ? beginning->position
                                                : size;
    if (offset < -base || offset > size - base) return SDL_SetError("seek out of the file");
    beginning->position = base + offset;
    return beginning->position;
}

std::size_t BeginningRead(SDL_RWops* stream, void* into, std::size_t size, std::size_t count) {
    auto* beginning = static_cast<Beginning*>(stream->hidden.unknown.data1);
    const auto file_size = static_cast<Sint64>(beginning->bytes->size());
    const Sint64 tail = std::max<Sint64>(kProbeBytes, file_size - kProbeTailBytes);
    const Sint64 position = beginning->position;
    // Readable: the first kProbeBytes, and the tail.
    const Sint64 end = position < kProbeBytes ? kProbeBytes
                       : position >= tail     ? file_size
                                              : position;
    if (size == 0) return 0;
    const auto whole = static_cast<std::size_t>(std::max<Sint64>(0, end - position)) / size;
    const std::size_t got = std::min(count, whole);
    std::copy_n(beginning->bytes->data() + position, got * size, static_cast<Uint8*>(into));
    beginning->position += static_cast<Sint64>(got * size);
    return got;
}

std::size_t ReadOnlyWrite(SDL_RWops*, const void*, std::size_t, std::size_t) {
    return 0;
}

int CloseBeginning(SDL_RWops* stream) {
    delete static_cast<Beginning*>(stream->hidden.unknown.data1);
    SDL_FreeRW(stream);
    return 0;
}

SDL_RWops* OpenBeginning(const std::vector<Uint8>& bytes) {
    SDL_RWops* stream = SDL_AllocRW();
    if (stream == nullptr) return nullptr;
    stream->type = SDL_RWOPS_UNKNOWN;
    stream->size = BeginningSize;
    stream->seek = BeginningSeek;
    stream->read = BeginningRead;
    stream->write = ReadOnlyWrite;
    stream->close = CloseBeginning;
    stream->hidden.unknown.data1 = new Beginning{&bytes, 0};
    return stream;
}

// SDL's memory streams count in int.
static_assert(kMaxWholeFileBytes <= INT_MAX);

SDL_RWops* OpenWhole(const std::vector<Uint8>& bytes) {
    return SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
}

// A sound's chunk, decoding the rest of it here and now if that has not
// finished; nullptr when there is none.
Mix_Chunk* DecodedChunk(sdl::Sound& sound) {
    if (sound.decoding != nullptr) {
        sound.decoding->task.Finish();
        sound.chunk = sound.decoding->chunk;
        sound.decoding.reset();
    }
    return sound.chunk;
}

// The channel a play of `sound` takes: its buffers in turn.
int PlayOnNextChannel(sdl::Sound& sound, int loops) {
    const int channel = sound.first_channel + sound.next;
    sound.next = (sound.next + 1) % sound.channels;
    Mixer().Mix_HaltChannel(channel);
    if (Mixer().Mix_PlayChannelTimed(channel, sound.chunk, loops, -1) < 0) return -1;
    sound.last_channel = channel;
    return 0;
}

// Takes up a finished opening of the device: the mixer open, the sounds kept
// meanwhile decoded (in the background, from the next frame on) and the
// looping ones playing again; or silence, said once. `wait`: first waits for
// it until kLoadWaitMs after it began.
void Settle(bool wait) {
    if (g_device.device != Device::kOpening) return;
    Opening& opening = *g_device.opening;
    {
        std::unique_lock<std::mutex> lock(opening.mutex);
        const Uint64 until = g_device.opening_began + kLoadWaitMs;
        const Uint64 now = SDL_GetTicks64();
        if (wait && now < until) {
            opening.changed.wait_for(lock, std::chrono::milliseconds(until - now),
                                     [&] { return opening.done; });
        }
        if (!opening.done) return;
    }
    // The opening thread has ended: what it left is the game thread's alone.
    g_device.mixer_started = g_device.mixer_started || opening.mixer_started;
    if (opening.opened) {
        g_device.device = Device::kOpen;
        g_state.audio_open = true;
        Mixer().Mix_AllocateChannels(g_state.reserved_channels);
        for (const sdl::Sound& sound : g_state.sounds) {
            if (sound.decoding != nullptr) g_state.decodings_waiting = true;
        }
        for (sdl::Sound& sound : g_state.sounds) {
            if (sound.looping && DecodedChunk(sound) != nullptr) PlayOnNextChannel(sound, -1);
        }
    } else {
        if (!g_device.said_off)
            std::fprintf(stderr, "orvenhal: sound is off: %s\n", opening.error.c_str());
        g_device.said_off = true;
        g_device.device = opening.sdl_audio ? Device::kAwaiting : Device::kNone;
    }
    g_device.opening.reset();
}

// The open device has gone: the game goes on silently while the system's
// default device is opened again.
void LoseDevice() {
    // Decodings under way use the mixer's format: they finish first.
    for (sdl::Sound& sound : g_state.sounds) {
        if (sound.decoding != nullptr && sound.decoding->task.begun()) DecodedChunk(sound);
    }
    Mixer().Mix_HaltChannel(-1);
    Mixer().Mix_CloseAudio();
    g_state.audio_open = false;
    // Started again by the next opening, after the sound server has an output
    // again: SDL's PulseAudio support must not meet a server without one.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    BeginOpening();
}

}  // namespace

int LoadSound(const char* path, int buffers, int /*unused*/) {
    Settle(false);
    // With no audio driver or mixer at all nothing can be decoded to the
    // mixer's format: the game gets -1 and runs silently (it has been said once).
    if (g_device.device == Device::kNone || path == nullptr) return -1;
    const std::string file = sdl::ResolveDataPath(g_state.data_root, path);
    auto decoding = std::make_unique<sdl::SoundDecoding>();
    std::string error;
    if (!ReadWholeFile(file, decoding->bytes, error)) return -1;
    const std::vector<Uint8>& bytes = decoding->bytes;
    const sdl::SoundCheck check = sdl::CheckSound(bytes.data(), bytes.size());
    if (check == sdl::SoundCheck::kBad) return -1;
    if (check == sdl::SoundCheck::kUnknown) {
        // Only the mixer can tell: it is wanted now.
        if (g_device.device == Device::kNotBegun) BeginOpening();
        Settle(true);
        if (g_device.device == Device::kNone) return -1;
    }
    const int channels = std::clamp(buffers, 1, kMaxBuffersPerSound);
    Mix_Chunk* chunk = nullptr;
    if (check == sdl::SoundCheck::kUnknown && g_state.audio_open) {
        // Decoding a beginning succeeds only if decoding the whole would: the
        // decoder meets the same bytes first. A beginning that fails may still
        // belong to a good file (a long tag before the sound), so that one is
        // decoded whole to be sure.
        Mix_Chunk* beginning = nullptr;
        if (static_cast<Sint64>(bytes.size()) > kProbeBytes + kProbeTailBytes) {
            beginning = Decode(OpenBeginning(bytes));
        }
        if (beginning != nullptr) {
            Mixer().Mix_FreeChunk(beginning);  // the whole is decoded later
        } else {
            chunk = Decode(OpenWhole(bytes));
            if (chunk == nullptr) return -1;
            decoding.reset();
        }
    }
    // Where there is no device yet, the channels are allocated once one opens.
    const int wanted = g_state.reserved_channels + channels;
    if (g_state.audio_open && Mixer().Mix_AllocateChannels(wanted) < wanted) {
        if (chunk != nullptr) Mixer().Mix_FreeChunk(chunk);
        return -1;
    }
    sdl::Sound sound;
    sound.chunk = chunk;
    if (decoding != nullptr) {
        // Kept, and decoded whole once a device is open and a frame is up.
        sdl::SoundDecoding* later = decoding.get();
        later->task.Assign([later] {
            later->chunk = Decode(OpenWhole(later->bytes));
            later->bytes = {};
        });
        sound.decoding = std::move(decoding);
        if (g_state.audio_open) g_state.decodings_waiting = true;
    }
    sound.first_channel = g_state.reserved_channels;
    sound.channels = channels;
    g_state.reserved_channels = wanted;
    g_state.sounds.push_back(std::move(sound));
    return static_cast<int>(g_state.sounds.size()) - 1;
}

int PlaySound(int handle, int mode, int from_start) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= g_state.sounds.size()) return -1;
    if (mode != 1 && mode != 3) return -1;
    // A play before the first frame opens the device, and waits a little for
    // it; while a device is being opened again the game goes on silently.
    if (g_device.device == Device::kNotBegun) {
        BeginOpening();
        Settle(true);
    } else {
        Settle(false);
    }
    sdl::Sound& sound = g_state.sounds[static_cast<std::size_t>(handle)];
    if (mode == 3) sound.looping = true;
    if (!g_state.audio_open) return 0;  // silent until a device opens
    if (DecodedChunk(sound) == nullptr) return -1;
    // Not from the start: a play of this sound still going on simply goes on.
    if (from_start == 0 && sound.last_channel >= 0 &&
        Mixer().Mix_Playing(sound.last_channel) != 0 &&
        Mixer().Mix_GetChunk(sound.last_channel) == sound.chunk) {
        return 0;
    }
    return PlayOnNextChannel(sound, mode == 3 ? -1 : 0);
}

int StopSound(int handle) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= g_state.sounds.size()) return -1;
    sdl::Sound& sound = g_state.sounds[static_cast<std::size_t>(handle)];
    sound.looping = false;
    if (!g_state.audio_open) return 0;
    for (int i = 0; i < sound.channels; ++i) Mixer().Mix_HaltChannel(sound.first_channel + i);
    return 0;
}

}  // namespace platform

namespace platform::sdl {

void OpenAudio() {
    g_device = {};
    g_device.device = Device::kNotBegun;
}

void CloseAudio() {
    bool mixer_open = g_state.audio_open;
    bool mixer_started = g_device.mixer_started;
    if (g_device.opening != nullptr) {
        Opening& opening = *g_device.opening;
        const std::lock_guard<std::mutex> lock(opening.mutex);
        opening.stop = true;
        opening.changed.notify_all();
        if (opening.in_sdl) {
            g_device.left_opening = true;  // it may never come back: it is left to itself
        } else if (opening.done) {
            mixer_open = mixer_open || opening.opened;
            mixer_started = mixer_started || opening.mixer_started;
        }
    }
    if (mixer_open) Mixer().Mix_HaltChannel(-1);
    // Chunks exist only where the mixer made them.
    for (Sound& sound : g_state.sounds) {
        if (sound.decoding != nullptr) {
            sound.decoding->task.Cancel();  // a decoding still to begin never does
            if (sound.decoding->chunk != nullptr) Mixer().Mix_FreeChunk(sound.decoding->chunk);
        }
        if (sound.chunk != nullptr) Mixer().Mix_FreeChunk(sound.chunk);
    }
    if (mixer_open) Mixer().Mix_CloseAudio();
    if (mixer_started && !g_device.left_opening) Mixer().Mix_Quit();
    const bool left_opening = g_device.left_opening;
    g_device = {};
    g_device.left_opening = left_opening;
}

bool AudioLeftOpening() {
    return g_device.left_opening;
}

void HandleAudioEvent(const SDL_Event& event) {
    if (event.type == SDL_AUDIODEVICEREMOVED && event.adevice.iscapture == 0 &&
        g_device.device == Device::kOpen) {
        LoseDevice();
    } else if (event.type == SDL_AUDIODEVICEADDED && event.adevice.iscapture == 0 &&
               g_device.device == Device::kAwaiting) {
        BeginOpening();
    }
}

void StepAudio() {
    Settle(false);
}

void SoundAfterFrame() {
    if (g_device.device == Device::kNotBegun) BeginOpening();
    if (!g_state.decodings_waiting || !g_state.audio_open) return;
    g_state.decodings_waiting = false;
    for (Sound& sound : g_state.sounds) {
        if (sound.decoding != nullptr) sound.decoding->task.Start();
    }
}

void PauseAudio() {
    if (!g_state.audio_open) return;
    Mixer().Mix_Pause(-1);
    Mixer().Mix_PauseMusic();
}

void ResumeAudio() {
    if (!g_state.audio_open) return;
    Mixer().Mix_Resume(-1);
    Mixer().Mix_ResumeMusic();
}

}  // namespace platform::sdl
