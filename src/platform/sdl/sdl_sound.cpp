// The SDL backend's sound handles: files (MP3 for the game) decoded whole by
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
// The device comes and goes beside the game (sound_device.h): the game runs
// silently while there is none. Sounds loaded meanwhile keep their file and
// are decoded once one opens; sounds played looping (the music) start again
// on every device that opens.
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/background_task.h"
#include "platform/sdl/data_root.h"
#include "platform/sdl/file_beginning_stream.h"
#include "platform/sdl/sdl_state.h"
#include "platform/sdl/sound_check.h"
#include "platform/sdl/sound_device.h"
#include "platform/whole_file.h"

namespace platform {
namespace {

using sdl::g_state;
using sdl::Mixer;

constexpr int kMaxBuffersPerSound = 16;
// How much of a file the mixer checks at load: about a second of MP3, a few
// milliseconds of work. Shorter files are decoded whole at once.
constexpr Sint64 kProbeBytes = 16 * 1024;
// How much of a file's end that decoding may read: tags live there.
constexpr Sint64 kProbeTailBytes = 16 * 1024;

// A long sound whose whole decoding waits until the first frame is up (the
// file itself is read at load time, and only then).
struct SoundDecoding {
    std::vector<Uint8> bytes;    // the file; emptied once decoded
    Mix_Chunk* chunk = nullptr;  // the result, taken over by its Sound
    sdl::BackgroundTask task;
};

// A sound handle: one decoded chunk and its own run of mixer channels.
struct Sound {
    Mix_Chunk* chunk = nullptr;  // nullptr while `decoding` is still to finish
    std::unique_ptr<SoundDecoding> decoding;
    int first_channel = 0;
    int channels = 1;
    int next = 0;           // index (from first_channel) of the channel the next play takes
    int last_channel = -1;  // channel of the latest play
    bool looping = false;   // played looping and not stopped since: it plays on a later device
};

struct Sounds {
    std::vector<Sound> handles;
    int reserved_channels = 0;
    bool decodings_waiting = false;  // some sound's decoding is still to begin
};

Sounds g_sounds;

// SDL2_mixer's loaders share state of their own; one decodes at a time.
std::mutex g_decode_mutex;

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

// SDL's memory streams count in int.
static_assert(kMaxWholeFileBytes <= INT_MAX);

SDL_RWops* OpenWhole(const std::vector<Uint8>& bytes) {
    return SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
}

// A sound's chunk, decoding the rest of it here and now if that has not
// finished; nullptr when there is none.
Mix_Chunk* DecodedChunk(Sound& sound) {
    if (sound.decoding != nullptr) {
        sound.decoding->task.Finish();
        sound.chunk = sound.decoding->chunk;
        sound.decoding.reset();
    }
    return sound.chunk;
}

// The channel a play of `sound` takes: its buffers in turn.
int PlayOnNextChannel(Sound& sound, int loops) {
    const int channel = sound.first_channel + sound.next;
    sound.next = (sound.next + 1) % sound.channels;
    Mixer().Mix_HaltChannel(channel);
    if (Mixer().Mix_PlayChannelTimed(channel, sound.chunk, loops, -1) < 0) return -1;
    sound.last_channel = channel;
    return 0;
}

// Takes up a finished opening of the device: on a device just opened, the
// sounds kept meanwhile are decoded (in the background, from the next frame
// on) and the looping ones play again.
void Settle(bool wait) {
    if (!sdl::SettleDevice(wait)) return;
    Mixer().Mix_AllocateChannels(g_sounds.reserved_channels);
    for (const Sound& sound : g_sounds.handles) {
        if (sound.decoding != nullptr) g_sounds.decodings_waiting = true;
    }
    for (Sound& sound : g_sounds.handles) {
        if (sound.looping && DecodedChunk(sound) != nullptr) PlayOnNextChannel(sound, -1);
    }
}

}  // namespace

int LoadSound(const char* path, int buffers, int /*unused*/) {
    Settle(false);
    // With no audio driver or mixer at all nothing can be decoded to the
    // mixer's format: the game gets -1 and runs silently (it has been said once).
    if (sdl::DeviceGone() || path == nullptr) return -1;
    const std::string file = sdl::ResolveDataPath(g_state.data_root, path);
    auto decoding = std::make_unique<SoundDecoding>();
    std::string error;
    if (!ReadWholeFile(file, decoding->bytes, error)) return -1;
    const std::vector<Uint8>& bytes = decoding->bytes;
    const sdl::SoundCheck check = sdl::CheckSound(bytes.data(), bytes.size());
    if (check == sdl::SoundCheck::kBad) return -1;
    if (check == sdl::SoundCheck::kUnknown) {
        // Only the mixer can tell: it is wanted now.
        sdl::BeginDeviceIfNotBegun();
        Settle(true);
        if (sdl::DeviceGone()) return -1;
    }
    const int channels = std::clamp(buffers, 1, kMaxBuffersPerSound);
    Mix_Chunk* chunk = nullptr;
    if (check == sdl::SoundCheck::kUnknown && sdl::DeviceOpen()) {
        // Decoding a beginning succeeds only if decoding the whole would: the
        // decoder meets the same bytes first. A beginning that fails may still
        // belong to a good file (a long tag before the sound), so that one is
        // decoded whole to be sure.
        Mix_Chunk* beginning = nullptr;
        if (static_cast<Sint64>(bytes.size()) > kProbeBytes + kProbeTailBytes) {
            beginning = Decode(sdl::OpenFileBeginning(bytes, kProbeBytes, kProbeTailBytes));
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
    const int wanted = g_sounds.reserved_channels + channels;
    if (sdl::DeviceOpen() && Mixer().Mix_AllocateChannels(wanted) < wanted) {
        if (chunk != nullptr) Mixer().Mix_FreeChunk(chunk);
        return -1;
    }
    Sound sound;
    sound.chunk = chunk;
    if (decoding != nullptr) {
        // Kept, and decoded whole once a device is open and a frame is up.
        SoundDecoding* later = decoding.get();
        later->task.Assign([later] {
            later->chunk = Decode(OpenWhole(later->bytes));
            later->bytes = {};
        });
        sound.decoding = std::move(decoding);
        if (sdl::DeviceOpen()) g_sounds.decodings_waiting = true;
    }
    sound.first_channel = g_sounds.reserved_channels;
    sound.channels = channels;
    g_sounds.reserved_channels = wanted;
    g_sounds.handles.push_back(std::move(sound));
    return static_cast<int>(g_sounds.handles.size()) - 1;
}

int PlaySound(int handle, int mode, int from_start) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= g_sounds.handles.size()) return -1;
    if (mode != kPlayOnce && mode != kPlayLooping) return -1;
    if (sdl::Skipping()) {
        // Unheard; the music is marked, to start when the skip ends.
        if (mode == kPlayLooping) g_sounds.handles[static_cast<std::size_t>(handle)].looping = true;
        return 0;
    }
    // A play before the first frame opens the device, and waits a little for
    // it; while a device is being opened again the game goes on silently.
    Settle(sdl::BeginDeviceIfNotBegun());
    Sound& sound = g_sounds.handles[static_cast<std::size_t>(handle)];
    if (mode == kPlayLooping) sound.looping = true;
    if (!sdl::DeviceOpen()) return 0;  // silent until a device opens
    if (DecodedChunk(sound) == nullptr) return -1;
    // Not from the start: a play of this sound still going on simply goes on.
    if (from_start == 0 && sound.last_channel >= 0 &&
        Mixer().Mix_Playing(sound.last_channel) != 0 &&
        Mixer().Mix_GetChunk(sound.last_channel) == sound.chunk) {
        return 0;
    }
    return PlayOnNextChannel(sound, mode == kPlayLooping ? -1 : 0);
}

int StopSound(int handle) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= g_sounds.handles.size()) return -1;
    Sound& sound = g_sounds.handles[static_cast<std::size_t>(handle)];
    sound.looping = false;
    if (!sdl::DeviceOpen()) return 0;
    for (int i = 0; i < sound.channels; ++i) Mixer().Mix_HaltChannel(sound.first_channel + i);
    return 0;
}

}  // namespace platform

namespace platform::sdl {

void OpenAudio() {
    g_sounds = {};
    StartDevice();
}

void CloseAudio() {
    if (StopDeviceOpening()) Mixer().Mix_HaltChannel(-1);
    // Chunks exist only where the mixer made them.
    for (Sound& sound : g_sounds.handles) {
        if (sound.decoding != nullptr) {
            sound.decoding->task.Cancel();  // a decoding still to begin never does
            if (sound.decoding->chunk != nullptr) Mixer().Mix_FreeChunk(sound.decoding->chunk);
        }
        if (sound.chunk != nullptr) Mixer().Mix_FreeChunk(sound.chunk);
    }
    g_sounds = {};
    CloseDevice();
}

bool AudioLeftOpening() {
    return DeviceLeftOpening();
}

void HandleAudioEvent(const SDL_Event& event) {
    if (event.type == SDL_AUDIODEVICEREMOVED && event.adevice.iscapture == 0 && DeviceOpen()) {
        // Decodings under way use the mixer's format: they finish first.
        for (Sound& sound : g_sounds.handles) {
            if (sound.decoding != nullptr && sound.decoding->task.begun()) DecodedChunk(sound);
        }
        ReopenDevice();
    } else if (event.type == SDL_AUDIODEVICEADDED && event.adevice.iscapture == 0) {
        DeviceAdded();
    }
}

void StepAudio() {
    Settle(false);
}

void SoundAfterSkip() {
    if (!DeviceOpen()) return;  // the device, once open, plays the looping sounds (Settle)
    for (Sound& sound : g_sounds.handles) {
        if (sound.looping && DecodedChunk(sound) != nullptr) PlayOnNextChannel(sound, -1);
    }
}

void SoundAfterFrame() {
    BeginDeviceIfNotBegun();
    if (!g_sounds.decodings_waiting || !DeviceOpen()) return;
    g_sounds.decodings_waiting = false;
    for (Sound& sound : g_sounds.handles) {
        if (sound.decoding != nullptr) sound.decoding->task.Start();
    }
}

void PauseAudio() {
    if (!DeviceOpen()) return;
    Mixer().Mix_Pause(-1);
    Mixer().Mix_PauseMusic();
}

void ResumeAudio() {
    if (!DeviceOpen()) return;
    Mixer().Mix_Resume(-1);
    Mixer().Mix_ResumeMusic();
}

}  // namespace platform::sdl
