// The check LoadSound makes of a file before the mixer is loaded (Linux:
// libmpg123 on what SDL2_mixer takes for MPEG audio; everything else is left
// to the mixer).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "platform/sdl/sound_check.h"
#include "test_support.h"

namespace {

using platform::sdl::CheckSound;
using platform::sdl::SoundCheck;

const char kBeep[] = ORVENHAL_SDL_FIXTURES "/beep.mp3";
const char kMusic[] = ORVENHAL_MUSIC;

SoundCheck Check(const std::string& bytes) {
    return CheckSound(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// An ID3v2 tag of `size` bytes of padding (the size field is synchsafe).
std::string Tag(int size) {
    std::string tag("ID3\x03\x00\x00", 6);
    for (int shift = 21; shift >= 0; shift -= 7) tag += static_cast<char>((size >> shift) & 0x7F);
    return tag + std::string(static_cast<std::size_t>(size), '\0');
}

// Bytes from a seeded generator, starting with an MPEG frame's sync word.
std::string SyncThenNoise(std::size_t size) {
    std::mt19937 random(5);
    std::string bytes("\xFF\xFB", 2);
    while (bytes.size() < size) bytes += static_cast<char>(random());
    return bytes;
}

TEST(SoundCheck, TellsMpegAudioThatDecodesFromWhatDoesNot) {
    const std::string beep = orvenhal_test::ReadBytes(kBeep);
    const std::string music = orvenhal_test::ReadBytes(kMusic);
    const struct {
        const char* name;
        std::string bytes;
        SoundCheck expected;
    } cases[] = {
        {"a short effect", beep, SoundCheck::kGood},
        {"the music", music, SoundCheck::kGood},
        {"cut in half", music.substr(0, music.size() / 2), SoundCheck::kGood},
        {"behind a tag longer than one feed", Tag(36 * 1024) + beep, SoundCheck::kGood},
        {"cut in its first header", beep.substr(0, 3), SoundCheck::kBad},
        {"a tag and no sound", Tag(1024), SoundCheck::kBad},
        {"a sync word and noise", SyncThenNoise(8192), SoundCheck::kBad},
        {"empty", std::string(), SoundCheck::kUnknown},
        {"text", "not a sound at all\n", SoundCheck::kUnknown},
        {"a WAV file", std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16), SoundCheck::kUnknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Check(c.bytes), c.expected) << c.name;
    }
}

}  // namespace
