// Sound through SDL2_mixer on the dummy audio driver: loading, the round of
// playback buffers, stopping, hostile files, long sounds decoded later, and
// running with no device.
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <ostream>
#include <string>

#include "platform/platform.h"
#include "platform/session.h"
#include "test_support.h"

namespace {

using orvenhal_test::ScratchDir;
using orvenhal_test::StartedPlatform;

const char kBeep[] = ORVENHAL_SDL_FIXTURES "/beep.mp3";
const char kMusic[] = ORVENHAL_MUSIC;  // 36 s, long enough to be decoded later

// Presents a frame, which begins opening the device as in the game, and
// waits until the mixer is open.
void OpenTheDevice() {
    EXPECT_EQ(platform::PresentScreen(), 0);
    for (int i = 0; i < 400 && Mix_QuerySpec(nullptr, nullptr, nullptr) == 0; ++i) {
        EXPECT_EQ(platform::PumpMessages(), 0);
        platform::WaitMilliseconds(5);
    }
    EXPECT_EQ(platform::PumpMessages(), 0);
    ASSERT_NE(Mix_QuerySpec(nullptr, nullptr, nullptr), 0) << "the device did not open";
}

class SoundTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(started_.init_result(), 0); }
    StartedPlatform started_;
};

TEST_F(SoundTest, PlaysTakeTheHandlesBuffersInTurn) {
    const int sound = platform::LoadSound(kBeep, 3, -1);
    ASSERT_GE(sound, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(platform::PlaySound(sound, 3, 1), 0);
    EXPECT_EQ(Mix_Playing(-1), 3);  // three overlapping plays
    EXPECT_EQ(platform::PlaySound(sound, 3, 1), 0);
    EXPECT_EQ(Mix_Playing(-1), 3);  // the fourth restarts the first buffer
    EXPECT_EQ(platform::StopSound(sound), 0);
    EXPECT_EQ(Mix_Playing(-1), 0);
}

TEST_F(SoundTest, PlayingOnceEndsByItself) {
    const int sound = platform::LoadSound(kBeep, 1, -1);
    ASSERT_GE(sound, 0);
    EXPECT_EQ(platform::PlaySound(sound, 1, 1), 0);
    EXPECT_EQ(Mix_Playing(-1), 1);
    platform::WaitMilliseconds(1500);  // the beep lasts a quarter of a second
    EXPECT_EQ(Mix_Playing(-1), 0);
}

TEST_F(SoundTest, NotFromTheStartLetsARunningPlayGoOn) {
    const int sound = platform::LoadSound(kBeep, 3, -1);
    ASSERT_GE(sound, 0);
    EXPECT_EQ(platform::PlaySound(sound, 3, 1), 0);
    EXPECT_EQ(platform::PlaySound(sound, 3, 0), 0);
    EXPECT_EQ(Mix_Playing(-1), 1);
    EXPECT_EQ(platform::StopSound(sound), 0);
    EXPECT_EQ(platform::PlaySound(sound, 3, 0), 0);  // nothing running: it starts
    EXPECT_EQ(Mix_Playing(-1), 1);
}

TEST_F(SoundTest, SoundsKeepTheirOwnBuffers) {
    const int music = platform::LoadSound(kBeep, 3, -1);
    const int effect = platform::LoadSound(kBeep, 3, -1);
    ASSERT_GE(music, 0);
    ASSERT_GE(effect, 0);
    EXPECT_NE(music, effect);
    EXPECT_EQ(platform::PlaySound(music, 3, 1), 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(platform::PlaySound(effect, 3, 1), 0);
    EXPECT_EQ(Mix_Playing(-1), 4);
    EXPECT_EQ(platform::StopSound(effect), 0);
    EXPECT_EQ(Mix_Playing(-1), 1);  // the music plays on
}

// A replay skipping to a later game: nothing is heard while it skips, and
// the music played meanwhile, and not stopped since, starts as it ends.
TEST_F(SoundTest, FastForwardIsSilentAndTheMusicStartsAfterIt) {
    struct Skip {
        Skip() { platform::SetFastForward(true); }
        ~Skip() { platform::SetFastForward(false); }
    };
    OpenTheDevice();
    const int music = platform::LoadSound(kBeep, 3, -1);
    const int effect = platform::LoadSound(kBeep, 3, -1);
    const int stopped = platform::LoadSound(kBeep, 3, -1);
    ASSERT_GE(stopped, 0);
    {
        const Skip skip;
        EXPECT_EQ(platform::PlaySound(effect, platform::kPlayOnce, 1), 0);
        EXPECT_EQ(platform::PlaySound(music, platform::kPlayLooping, 1), 0);
        EXPECT_EQ(platform::PlaySound(stopped, platform::kPlayLooping, 1), 0);
        EXPECT_EQ(platform::StopSound(stopped), 0);
        EXPECT_EQ(platform::PresentScreen(), 0);
        EXPECT_EQ(Mix_Playing(-1), 0);
    }
    EXPECT_EQ(Mix_Playing(-1), 1);  // the music alone
    EXPECT_EQ(platform::StopSound(music), 0);
    EXPECT_EQ(Mix_Playing(-1), 0);
}

TEST_F(SoundTest, UnknownModesAreRefused) {
    OpenTheDevice();  // nothing played opens it
    const int sound = platform::LoadSound(kBeep, 3, -1);
    ASSERT_GE(sound, 0);
    for (const int mode : {0, 2, 4, -1}) EXPECT_EQ(platform::PlaySound(sound, mode, 1), -1) << mode;
    EXPECT_EQ(Mix_Playing(-1), 0);
}

struct HostileSound {
    const char* name;
    std::string (*contents)(const std::string& mp3);
};

// Test names already say which case; print just that.
void PrintTo(const HostileSound& c, std::ostream* os) {
    *os << c.name;
}

class HostileSoundTest : public SoundTest, public testing::WithParamInterface<HostileSound> {};

TEST_P(HostileSoundTest, IsRefusedWithoutHarm) {
    ScratchDir dir;
    orvenhal_test::WriteBytes(dir.File("bad.mp3"),
                              GetParam().contents(orvenhal_test::ReadBytes(kBeep)));
    EXPECT_EQ(platform::LoadSound(dir.File("bad.mp3").c_str(), 3, -1), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileSoundTest,
    testing::Values(HostileSound{"Empty", [](const std::string&) { return std::string(); }},
                    HostileSound{"CutInTheFirstHeader",
                                 [](const std::string& mp3) { return mp3.substr(0, 3); }},
                    HostileSound{
                        "Text",
                        [](const std::string&) { return std::string("not a sound at all\n"); }},
                    // Five bytes no decoder takes; SDL_mixer, when it owns the stream, leaks it
                    // (the sanitizer pass sees that).
                    HostileSound{"NoDecoderTakesIt",
                                 [](const std::string&) { return std::string("S\0Du\x10", 5); }},
                    HostileSound{"RandomBytes",
                                 [](const std::string&) {
                                     std::mt19937 random(3);
                                     std::string bytes(8192, '\0');
                                     for (char& b : bytes) b = static_cast<char>(random());
                                     return bytes;
                                 }},
                    // Long enough that only its beginning is decoded at load.
                    HostileSound{"LongRandomBytes",
                                 [](const std::string&) {
                                     std::mt19937 random(4);
                                     std::string bytes(256 * 1024, '\0');
                                     for (char& b : bytes) b = static_cast<char>(random());
                                     return bytes;
                                 }}),
    [](const testing::TestParamInfo<HostileSound>& info) { return std::string(info.param.name); });

TEST_F(SoundTest, MissingFilesFoldersAndPipesAreRefused) {
    ScratchDir dir;
    EXPECT_EQ(platform::LoadSound(dir.File("missing.mp3").c_str(), 3, -1), -1);
    EXPECT_EQ(platform::LoadSound(dir.File("").c_str(), 3, -1), -1);
    // A named pipe with no writer: opening it would block for ever.
    ASSERT_EQ(mkfifo(dir.File("pipe.mp3").c_str(), 0600), 0);
    EXPECT_EQ(platform::LoadSound(dir.File("pipe.mp3").c_str(), 3, -1), -1);
    EXPECT_EQ(platform::LoadSound(nullptr, 3, -1), -1);
}

TEST_F(SoundTest, AHalfFileStillLoadsOrFailsCleanly) {
    ScratchDir dir;
    const std::string mp3 = orvenhal_test::ReadBytes(kBeep);
    orvenhal_test::WriteBytes(dir.File("half.mp3"), mp3.substr(0, mp3.size() / 2));
    const int sound = platform::LoadSound(dir.File("half.mp3").c_str(), 3, -1);
    if (sound >= 0) {
        EXPECT_EQ(platform::PlaySound(sound, 1, 1), 0);
        EXPECT_EQ(platform::StopSound(sound), 0);
    }
}

// What SDL2_mixer makes of a whole file on its own: what a sound handle must
// end up playing, however its decoding was split up.
std::string DecodedAtOnce(const std::string& path) {
    Mix_Chunk* chunk = Mix_LoadWAV(path.c_str());
    if (chunk == nullptr) return {};
    std::string samples(reinterpret_cast<const char*>(chunk->abuf), chunk->alen);
    Mix_FreeChunk(chunk);
    return samples;
}

// The samples a play of `sound` has just started on its channel.
std::string SamplesPlaying() {
    for (int channel = 0; channel < Mix_AllocateChannels(-1); ++channel) {
        if (Mix_Playing(channel) == 0) continue;
        const Mix_Chunk* chunk = Mix_GetChunk(channel);
        return std::string(reinterpret_cast<const char*>(chunk->abuf), chunk->alen);
    }
    return {};
}

// A long sound is decoded in the background once a frame is up, or on the
// spot when played before; either way it plays at once and exactly what
// decoding the file whole gives. Its file is read at load and only then.
TEST_F(SoundTest, ALongSoundPlaysAtOnceAndWholeWhenEverItIsDecoded) {
    OpenTheDevice();  // for DecodedAtOnce
    ScratchDir dir;
    const std::string music = orvenhal_test::ReadBytes(kMusic);
    struct Case {
        const char* name;
        std::string bytes;
        bool frame_first;  // PresentScreen, which begins the background decoding, before playing
    };
    // An ID3v2 tag longer than the beginning decoded at load: that beginning
    // holds no sound, yet the file is good.
    std::string tag = std::string("ID3\x03\x00\x00", 6) + std::string("\x00\x02\x20\x00", 4);
    tag.resize(10 + 0x9000, '\0');  // 36 KiB of padding, as the size (synchsafe) says
    const Case cases[] = {
        {"played before any frame", music, false},
        {"played after a frame", music, true},
        {"cut in half", music.substr(0, music.size() / 2), true},
        {"behind a long tag", tag + music, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".mp3");
        orvenhal_test::WriteBytes(path, c.bytes);
        const std::string expected = DecodedAtOnce(path);
        ASSERT_FALSE(expected.empty());
        const int sound = platform::LoadSound(path.c_str(), 3, -1);
        ASSERT_GE(sound, 0);
        std::filesystem::remove(path);  // read already: it is not needed again
        if (c.frame_first) {
            EXPECT_EQ(platform::PresentScreen(), 0);
        }
        EXPECT_EQ(platform::PlaySound(sound, 3, 1), 0);
        EXPECT_EQ(Mix_Playing(-1), 1);
        EXPECT_TRUE(SamplesPlaying() == expected);
        EXPECT_EQ(platform::StopSound(sound), 0);
    }
}

// Ending while a long sound is still being decoded waits for it and frees
// everything (the sanitizer pass checks the freeing).
TEST(LongSound, ShuttingDownWhileItDecodesIsClean) {
    for (const bool frame_first : {false, true}) {
        StartedPlatform started;
        ASSERT_EQ(started.init_result(), 0);
        ASSERT_GE(platform::LoadSound(kMusic, 3, -1), 0);
        if (frame_first) {
            EXPECT_EQ(platform::PresentScreen(), 0);
        }
    }
}

// The device going away (a headset unplugged): the game goes on silently,
// the default device is opened again, and the music plays on there; sounds
// played once meanwhile are not heard later, and a sound stopped meanwhile
// stays stopped.
TEST_F(SoundTest, ALostDeviceIsOpenedAgainWithTheMusicPlayingOn) {
    const int music = platform::LoadSound(kBeep, 1, -1);
    const int stopped = platform::LoadSound(kBeep, 1, -1);
    const int effect = platform::LoadSound(kBeep, 1, -1);
    ASSERT_GE(music, 0);
    ASSERT_GE(stopped, 0);
    ASSERT_GE(effect, 0);
    EXPECT_EQ(platform::PlaySound(music, 3, 1), 0);
    EXPECT_EQ(platform::PlaySound(stopped, 3, 1), 0);
    EXPECT_EQ(Mix_Playing(-1), 2);
    SDL_Event removed{};
    removed.type = SDL_AUDIODEVICEREMOVED;
    removed.adevice.which = 2;
    removed.adevice.iscapture = 0;
    SDL_PushEvent(&removed);
    SDL_Event capture_removed = removed;
    capture_removed.adevice.iscapture = 1;  // not the game's device
    SDL_PushEvent(&capture_removed);
    EXPECT_EQ(platform::PumpMessages(), 0);
    // Silent until the device is open again: plays are taken, not heard. The
    // opening runs on a thread of its own and may already have ended: only
    // a play made before the mixer opened is known to have been silent.
    EXPECT_EQ(platform::StopSound(stopped), 0);
    EXPECT_EQ(platform::PlaySound(effect, 1, 1), 0);
    if (Mix_QuerySpec(nullptr, nullptr, nullptr) != 0)
        GTEST_SKIP() << "the device was open again before a play could be made without it";
    EXPECT_EQ(platform::LoadSound(ORVENHAL_SDL_FIXTURES "/beep.mp3", 1, -1), 3);
    for (int frame = 0; frame < 600 && Mix_QuerySpec(nullptr, nullptr, nullptr) == 0; ++frame) {
        EXPECT_EQ(platform::PumpMessages(), 0);
        platform::WaitMilliseconds(5);
    }
    EXPECT_EQ(platform::PumpMessages(), 0);
    ASSERT_NE(Mix_QuerySpec(nullptr, nullptr, nullptr), 0) << "the device was not opened again";
    EXPECT_EQ(Mix_Playing(-1), 1);  // the music alone
    EXPECT_EQ(platform::PlaySound(effect, 1, 1), 0);
    EXPECT_EQ(Mix_Playing(-1), 2);
    EXPECT_EQ(platform::PlaySound(3, 1, 1), 0);  // loaded while there was no device
    EXPECT_EQ(Mix_Playing(-1), 3);
}

// Nothing of the mixer is needed before the first frame: a sound the load
// check knows is kept with no device open, and the first frame begins
// opening it.
TEST(SoundDevice, OpensOnceTheFirstFrameIsUp) {
    StartedPlatform started;
    ASSERT_EQ(started.init_result(), 0);
    const int sound = platform::LoadSound(kBeep, 1, -1);
    ASSERT_GE(sound, 0);
    EXPECT_EQ(platform::PumpMessages(), 0);
    EXPECT_EQ(Mix_QuerySpec(nullptr, nullptr, nullptr), 0);
    OpenTheDevice();
    EXPECT_EQ(platform::PlaySound(sound, 1, 1), 0);
    EXPECT_EQ(Mix_Playing(-1), 1);
}

// 0.1 s of silence as a WAV file: a kind only the mixer checks.
std::string SilentWav() {
    const auto le = [](std::uint32_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
        return out;
    };
    const std::uint32_t data_bytes = 4410 * 2;
    return "RIFF" + le(36 + data_bytes, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
           le(44100, 4) + le(88200, 4) + le(2, 2) + le(16, 2) + "data" + le(data_bytes, 4) +
           std::string(data_bytes, '\0');
}

// A file the load check does not know opens the device at once: the mixer
// decodes it to tell.
TEST(SoundDevice, AFileOnlyTheMixerKnowsOpensItAtLoad) {
    StartedPlatform started;
    ASSERT_EQ(started.init_result(), 0);
    ScratchDir dir;
    orvenhal_test::WriteBytes(dir.File("quiet.wav"), SilentWav());
    const int sound = platform::LoadSound(dir.File("quiet.wav").c_str(), 1, -1);
    ASSERT_GE(sound, 0);
    EXPECT_NE(Mix_QuerySpec(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(platform::PlaySound(sound, 1, 1), 0);
    EXPECT_EQ(Mix_Playing(-1), 1);
}

// No audio device: the platform starts, says so once the device is asked
// for, and stays silent. A sound checked without the mixer keeps its handle.
TEST(NoAudio, TheGameRunsSilently) {
    const char* old = std::getenv("SDL_AUDIODRIVER");
    const std::string saved = old != nullptr ? old : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStderr();
    {
        StartedPlatform started;
        EXPECT_EQ(started.init_result(), 0);
        const int sound = platform::LoadSound(kBeep, 3, -1);
        EXPECT_EQ(sound, 0);
        EXPECT_EQ(platform::PlaySound(sound, 1, 1), 0);  // taken, not heard
        EXPECT_EQ(platform::StopSound(sound), 0);
        // Known now: no device will open, so no sound is kept.
        EXPECT_EQ(platform::LoadSound(kBeep, 3, -1), -1);
        EXPECT_EQ(platform::ClearScreen(), 0);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("orvenhal: sound is off"), std::string::npos) << said;
    if (old != nullptr) {
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    } else {
        unsetenv("SDL_AUDIODRIVER");
    }
}

}  // namespace
