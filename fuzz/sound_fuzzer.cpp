// libFuzzer target: any bytes, as a sound file, through every sound operation
// the game uses: loading with three playback buffers, playing once and looping
// from the start, overlapping plays, and stopping.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/platform.h"

namespace {

// Each sound keeps its mixer channels until ShutdownPlatform; start afresh
// once this many sounds have loaded.
constexpr int kSoundsBeforeRestart = 128;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartPlatform();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = fuzz::WriteInput(data, size, "input.mp3");
    const int sound = platform::LoadSound(path.c_str(), 3, -1);
    platform::PlaySound(sound, 1, 1);
    platform::PlaySound(sound, 1, 1);
    platform::PlaySound(sound, 3, 1);
    platform::PlaySound(sound, 1, 0);
    platform::StopSound(sound);
    if (sound >= kSoundsBeforeRestart) fuzz::RestartPlatform();
    return 0;
}
