// The SDL backend's sound: files (MP3 for the game) decoded whole by
// SDL2_mixer; each sound handle owns a run of mixer channels, so a sound can
// overlap itself that many times without cutting other sounds short.
// Relative paths are read from the folder InitPlatform chose (data_root.h).
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/sdl/data_root.h"
#include "platform/sdl/sdl_state.h"

namespace platform {
namespace {

using sdl::g_state;

constexpr int kMaxBuffersPerSound = 16;

}  // namespace

int LoadSound(const char* path, int buffers, int /*unused*/) {
  // Without an audio device nothing can be decoded to its format: the game
  // gets -1 and runs silently (InitPlatform has said so once).
  if (!g_state.audio_open || path == nullptr) return -1;
  const std::string file = sdl::ResolveDataPath(g_state.data_root, path);
  if (!sdl::IsRegularFile(file.c_str())) return -1;
  // The stream is ours to close: SDL_mixer, told to close it, leaks it when
  // no decoder takes some malformed files.
  SDL_RWops* stream = SDL_RWFromFile(file.c_str(), "rb");
  if (stream == nullptr) return -1;
  Mix_Chunk* chunk = Mix_LoadWAV_RW(stream, 0);
  SDL_RWclose(stream);
  if (chunk == nullptr) return -1;
  const int channels = std::clamp(buffers, 1, kMaxBuffersPerSound);
  const int wanted = g_state.reserved_channels + channels;
  if (chunk->alen == 0 || Mix_AllocateChannels(wanted) < wanted) {
    Mix_FreeChunk(chunk);
    return -1;
  }
  sdl::Sound sound;
  sound.chunk = chunk;
  sound.first_channel = g_state.reserved_channels;
  sound.channels = channels;
  g_state.reserved_channels = wanted;
  g_state.sounds.push_back(sound);
  return static_cast<int>(g_state.sounds.size()) - 1;
}

int PlaySound(int handle, int mode, int from_start) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= g_state.sounds.size()) return -1;
  if (mode != 1 && mode != 3) return -1;
  sdl::Sound& sound = g_state.sounds[static_cast<std::size_t>(handle)];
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
  for (Sound& sound : g_state.sounds) Mix_FreeChunk(sound.chunk);
  Mix_CloseAudio();
  Mix_Quit();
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
