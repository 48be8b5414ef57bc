// The SDL backend's sound: files (MP3 for the game) decoded whole by
// SDL2_mixer; each sound handle owns a run of mixer channels, so a sound can
// overlap itself that many times without cutting other sounds short.
// Relative paths are read from the folder InitPlatform chose (data_root.h).
//
// A long sound (the music) takes longer to decode than everything else the
// game does before its first frame, and is first needed only when a game
// starts. LoadSound reads its file and decodes only its beginning, which is
// enough to tell a file SDL2_mixer refuses (LoadSound's -1); the rest is
// decoded in the background once the first frame is up. A play asked for
// before that has finished starts as soon as it has.
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/data_root.h"
#include "platform/sdl/sdl_state.h"

namespace platform {
namespace {

using sdl::g_state;

constexpr int kMaxBuffersPerSound = 16;
// How much of a file LoadSound decodes itself: about a second of MP3, a few
// milliseconds of work. Shorter files are decoded whole at once.
constexpr Sint64 kProbeBytes = 16 * 1024;
// How much of a file's end that decoding may read: tags live there.
constexpr Sint64 kProbeTailBytes = 16 * 1024;

// SDL2_mixer's loaders share state of their own; one decodes at a time.
std::mutex g_decode_mutex;

// The whole of a regular file; false when it cannot be read.
bool ReadWholeFile(const std::string& file, std::vector<Uint8>& bytes) {
  SDL_RWops* stream = SDL_RWFromFile(file.c_str(), "rb");
  if (stream == nullptr) return false;
  const Sint64 size = SDL_RWsize(stream);
  if (size > 0 && size <= INT_MAX) bytes.reserve(static_cast<std::size_t>(size));
  Uint8 block[64 * 1024];
  bool ok = true;
  for (;;) {
    const std::size_t got = SDL_RWread(stream, block, 1, sizeof block);
    if (got == 0) break;
    if (bytes.size() + got > INT_MAX) {  // more than SDL's memory streams take
      ok = false;
      break;
    }
    bytes.insert(bytes.end(), block, block + got);
  }
  SDL_RWclose(stream);
  return ok;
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
    chunk = Mix_LoadWAV_RW(stream, 0);
  }
  SDL_RWclose(stream);
  if (chunk != nullptr && chunk->alen == 0) {
    Mix_FreeChunk(chunk);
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
  return static_cast<Sint64>(static_cast<Beginning*>(stream->hidden.unknown.data1)->bytes->size());
}

Sint64 BeginningSeek(SDL_RWops* stream, Sint64 offset, int whence) {
  auto* beginning = static_cast<Beginning*>(stream->hidden.unknown.data1);
  const Sint64 size = static_cast<Sint64>(beginning->bytes->size());
  const Sint64 base = whence == RW_SEEK_SET ? 0 : whence == RW_SEEK_CUR ? beginning->position : size;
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
  const Sint64 end = position < kProbeBytes ? kProbeBytes : position >= tail ? file_size : position;
  if (size == 0) return 0;
  const auto whole = static_cast<std::size_t>(std::max<Sint64>(0, end - position)) / size;
  const std::size_t got = std::min(count, whole);
  std::copy_n(beginning->bytes->data() + position, got * size, static_cast<Uint8*>(into));
  beginning->position += static_cast<Sint64>(got * size);
  return got;
}

std::size_t ReadOnlyWrite(SDL_RWops*, const void*, std::size_t, std::size_t) { return 0; }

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

}  // namespace

int LoadSound(const char* path, int buffers, int /*unused*/) {
  // Without an audio device nothing can be decoded to its format: the game
  // gets -1 and runs silently (InitPlatform has said so once).
  if (!g_state.audio_open || path == nullptr) return -1;
  const std::string file = sdl::ResolveDataPath(g_state.data_root, path);
  if (!sdl::IsRegularFile(file.c_str())) return -1;
  auto decoding = std::make_unique<sdl::SoundDecoding>();
  if (!ReadWholeFile(file, decoding->bytes)) return -1;
  const std::vector<Uint8>& bytes = decoding->bytes;
  // Decoding a beginning succeeds only if decoding the whole would: the
  // decoder meets the same bytes first. A beginning that fails may still
  // belong to a good file (a long tag before the sound), so that one is
  // decoded whole to be sure.
  Mix_Chunk* chunk = nullptr;
  Mix_Chunk* beginning = nullptr;
  if (static_cast<Sint64>(bytes.size()) > kProbeBytes + kProbeTailBytes) {
    beginning = Decode(OpenBeginning(bytes));
  }
  if (beginning != nullptr) {
    Mix_FreeChunk(beginning);  // the whole is decoded later
  } else {
    chunk = Decode(OpenWhole(bytes));
    if (chunk == nullptr) return -1;
    decoding.reset();
  }
  const int channels = std::clamp(buffers, 1, kMaxBuffersPerSound);
  const int wanted = g_state.reserved_channels + channels;
  if (Mix_AllocateChannels(wanted) < wanted) {
    Mix_FreeChunk(chunk);
    return -1;
  }
  sdl::Sound sound;
  sound.chunk = chunk;
  if (decoding != nullptr) {
    sdl::SoundDecoding* later = decoding.get();
    later->task.Assign([later] {
      later->chunk = Decode(OpenWhole(later->bytes));
      later->bytes = {};
    });
    sound.decoding = std::move(decoding);
    g_state.decodings_waiting = true;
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
  sdl::Sound& sound = g_state.sounds[static_cast<std::size_t>(handle)];
  if (DecodedChunk(sound) == nullptr) return -1;
  // Not from the start: a play of this sound still going on simply goes on.
  if (from_start == 0 && sound.last_channel >= 0 && Mix_Playing(sound.last_channel) != 0 &&
      Mix_GetChunk(sound.last_channel) == sound.chunk) {
    return 0;
  }
  const int channel = sound.first_channel + sound.next;
  sound.next = (sound.next + 1) % sound.channels;
  Mix_HaltChannel(channel);
  if (Mix_PlayChannel(channel, sound.chunk, mode == 3 ? -1 : 0) < 0) return -1;
  sound.last_channel = channel;
  return 0;
}

int StopSound(int handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= g_state.sounds.size()) return -1;
  const sdl::Sound& sound = g_state.sounds[static_cast<std::size_t>(handle)];
  for (int i = 0; i < sound.channels; ++i) Mix_HaltChannel(sound.first_channel + i);
  return 0;
}

}  // namespace platform

namespace platform::sdl {

void OpenAudio() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "orvenhal: sound is off: %s\n", SDL_GetError());
    return;
  }
  Mix_Init(MIX_INIT_MP3);
  if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
    std::fprintf(stderr, "orvenhal: sound is off: %s\n", Mix_GetError());
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  Mix_AllocateChannels(0);  // every channel belongs to a sound handle
  g_state.audio_open = true;
}

void CloseAudio() {
  if (!g_state.audio_open) return;
  Mix_HaltChannel(-1);
  for (Sound& sound : g_state.sounds) {
    if (sound.decoding != nullptr) {
      sound.decoding->task.Cancel();  // a decoding still to begin never does
      Mix_FreeChunk(sound.decoding->chunk);
    }
    Mix_FreeChunk(sound.chunk);
  }
  Mix_CloseAudio();
  Mix_Quit();
}

void StartWaitingDecodings() {
  if (!g_state.decodings_waiting) return;
  g_state.decodings_waiting = false;
  for (Sound& sound : g_state.sounds) {
    if (sound.decoding != nullptr) sound.decoding->task.Start();
  }
}

void PauseAudio() {
  if (!g_state.audio_open) return;
  Mix_Pause(-1);
  Mix_PauseMusic();
}

void ResumeAudio() {
  if (!g_state.audio_open) return;
  Mix_Resume(-1);
  Mix_ResumeMusic();
}

}  // namespace platform::sdl
