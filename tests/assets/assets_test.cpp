// Checks the seven committed picture and sound files for what the game relies
// on, loading them the way the game's SDL backend does: PNGs through
// IMG_Load, MP3s decoded whole through Mix_LoadWAV (SDL_AUDIODRIVER=dummy).

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kFullScale = 32767;

std::string AssetPath(const std::string& relative) {
    return std::string(ORVENHAL_SOURCE_DIR) + "/" + relative;
}

// --- Pictures ---------------------------------------------------------------

struct Pixel {
    int r, g, b, a;
};

int Luminance(const Pixel& p) {
    return (299 * p.r + 587 * p.g + 114 * p.b) / 1000;
}

int ColourDistance(const Pixel& p, const Pixel& q) {
    return std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
}

// A picture as IMG_Load gave it: whether its format carries alpha, and its
// pixels read out as RGBA.
struct Picture {
    bool has_alpha = false;
    int width = 0;
    int height = 0;
    std::vector<Pixel> pixels;

    const Pixel& At(int x, int y) const { return pixels[y * width + x]; }
    bool Opaque(int x, int y) const { return At(x, y).a == 255; }
    bool Clear(int x, int y) const { return At(x, y).a == 0; }
};

// Loads a PNG from the repo; fails the test (and returns an empty picture)
// when SDL2_image cannot read it.
Picture LoadPicture(const std::string& relative) {
    Picture pic;
    SDL_Surface* loaded = IMG_Load(AssetPath(relative).c_str());
    EXPECT_NE(loaded, nullptr) << relative << ": " << IMG_GetError();
    if (loaded == nullptr) return pic;
    pic.has_alpha = SDL_ISPIXELFORMAT_ALPHA(loaded->format->format);
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    EXPECT_NE(rgba, nullptr) << SDL_GetError();
    if (rgba == nullptr) return pic;
    pic.width = rgba->w;
    pic.height = rgba->h;
    for (int y = 0; y < rgba->h; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch;
        for (int x = 0; x < rgba->w; ++x) {
            const std::uint8_t* p = row + 4 * x;
            pic.pixels.push_back({p[0], p[1], p[2], p[3]});
        }
    }
    SDL_FreeSurface(rgba);
    return pic;
}

struct PictureCase {
    const char* name;
    const char* path;
    int min_width, max_width;
    int min_height, max_height;
};

void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.path;
}

class PictureFile : public ::testing::TestWithParam<PictureCase> {};

// Every picture is drawn with transparency on over a black field: it needs an
// alpha channel, clear background, a size that fits where it is drawn, and
// drawn pixels light enough to be seen on black.
TEST_P(PictureFile, HasAlphaFitsItsBoxAndReadsOnBlack) {
    const PictureCase& c = GetParam();
    const Picture pic = LoadPicture(c.path);
    ASSERT_FALSE(pic.pixels.empty());
    EXPECT_TRUE(pic.has_alpha) << c.path << " was loaded without an alpha channel";
    EXPECT_GE(pic.width, c.min_width);
    EXPECT_LE(pic.width, c.max_width);
    EXPECT_GE(pic.height, c.min_height);
    EXPECT_LE(pic.height, c.max_height);

    int clear = 0, opaque = 0, light = 0;
    for (const Pixel& p : pic.pixels) {
        if (p.a == 0) ++clear;
        if (p.a == 255) {
            ++opaque;
            if (Luminance(p) >= 100) ++light;
        }
    }
    EXPECT_GT(clear, 0) << "no transparent background";
    ASSERT_GT(opaque, 0) << "nothing drawn";
    // Outlines are dark by design; the fill inside them must carry the shape.
    EXPECT_GE(light * 2, opaque) << "most drawn pixels are too dark to read on black";
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PictureFile,
    ::testing::Values(PictureCase{"EnemyStrip", "img/enemy.png", 160, 160, 32, 32},
                      PictureCase{"Player", "img/my.png", 24, 32, 24, 32},
                      PictureCase{"Fragment", "img/bullet.png", 6, 8, 6, 8},
                      PictureCase{"Title", "img/title.png", 1, 640, 1, 190}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return info.param.name; });

// The strip is cut into 32 x 32 cells, kind k from the k-th cell: each cell
// must hold its own sprite, inside its own borders, unlike every other.
TEST(EnemyStrip, FiveSpritesEachInsideItsCellAndAllDifferent) {
    const Picture pic = LoadPicture("img/enemy.png");
    ASSERT_EQ(pic.width, 160);
    ASSERT_EQ(pic.height, 32);
    constexpr int kCells = 5, kCell = 32;
    for (int k = 0; k < kCells; ++k) {
        int opaque = 0;
        for (int y = 0; y < kCell; ++y) {
            for (int x = 0; x < kCell; ++x) {
                if (pic.Opaque(k * kCell + x, y)) ++opaque;
            }
        }
        EXPECT_GT(opaque, kCell * kCell / 4) << "cell " << k << " is nearly empty";
        for (int i = 0; i < kCell; ++i) {
            EXPECT_TRUE(pic.Clear(k * kCell, i) && pic.Clear(k * kCell + kCell - 1, i) &&
                        pic.Clear(k * kCell + i, 0) && pic.Clear(k * kCell + i, kCell - 1))
                << "cell " << k << " touches its border at " << i;
        }
    }
    for (int a = 0; a < kCells; ++a) {
        for (int b = a + 1; b < kCells; ++b) {
            int differing = 0;
            for (int y = 0; y < kCell; ++y) {
                for (int x = 0; x < kCell; ++x) {
                    const Pixel& p = pic.At(a * kCell + x, y);
                    const Pixel& q = pic.At(b * kCell + x, y);
                    if (p.a != q.a || (p.a != 0 && ColourDistance(p, q) > 60)) ++differing;
                }
            }
            EXPECT_GT(differing, kCell * kCell / 4)
                << "cells " << a << " and " << b << " look alike";
        }
    }
}

// The player dies when a fragment's centre comes within about 1.4 pixels of
// the player's centre, so that pixel must be visible. The image is drawn
// with its left edge at x - w / 2: only with odd sides is pixel (w/2, h/2)
// exactly on the player's position.
TEST(PlayerSprite, MarksItsExactCentreWithABrightPixel) {
    const Picture pic = LoadPicture("img/my.png");
    ASSERT_FALSE(pic.pixels.empty());
    EXPECT_EQ(pic.width % 2, 1);
    EXPECT_EQ(pic.height % 2, 1);
    const int cx = pic.width / 2, cy = pic.height / 2;
    const Pixel& centre = pic.At(cx, cy);
    EXPECT_EQ(centre.a, 255);
    EXPECT_GE(Luminance(centre), 220);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) continue;
            EXPECT_GE(ColourDistance(centre, pic.At(cx + dx, cy + dy)), 150)
                << "the centre mark blends into its neighbour at " << dx << "," << dy;
        }
    }
}

// A fragment is drawn centred on its position: its drawing must be centred
// in its image, with a bright core.
TEST(FragmentSprite, IsCentredWithABrightCore) {
    const Picture pic = LoadPicture("img/bullet.png");
    ASSERT_FALSE(pic.pixels.empty());
    int left = pic.width, right = -1, top = pic.height, bottom = -1;
    for (int y = 0; y < pic.height; ++y) {
        for (int x = 0; x < pic.width; ++x) {
            if (pic.At(x, y).a == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    ASSERT_GE(right, 0);
    EXPECT_EQ(left + right, pic.width - 1) << "drawing is off-centre horizontally";
    EXPECT_EQ(top + bottom, pic.height - 1) << "drawing is off-centre vertically";
    EXPECT_GE(Luminance(pic.At(pic.width / 2, pic.height / 2)), 220);
}

// --- Sounds -----------------------------------------------------------------

// Opens the mixer once at CD rate, 16-bit stereo, as the game does, so that
// Mix_LoadWAV hands back samples in that format.
class AudioEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // ctest sets this; run by hand, the tests still need no sound card.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
        ASSERT_EQ(Mix_OpenAudio(kRate, AUDIO_S16SYS, kChannels, 1024), 0) << Mix_GetError();
        int rate = 0, channels = 0;
        Uint16 format = 0;
        ASSERT_EQ(Mix_QuerySpec(&rate, &format, &channels), 1);
        ASSERT_EQ(rate, kRate);
        ASSERT_EQ(format, AUDIO_S16SYS);
        ASSERT_EQ(channels, kChannels);
    }
    void TearDown() override {
        Mix_CloseAudio();
        SDL_Quit();
    }
};

[[maybe_unused]] ::testing::Environment* const audio_environment =
    ::testing::AddGlobalTestEnvironment(new AudioEnvironment);

// A sound decoded whole, as LoadSound keeps it: interleaved stereo samples.
struct Decoded {
    std::vector<std::int16_t> samples;

    std::size_t Frames() const { return samples.size() / kChannels; }
    double Seconds() const { return static_cast<double>(Frames()) / kRate; }
    int Peak() const {
        int peak = 0;
        for (std::int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
        return peak;
    }
    // Root mean square of one channel over frames [from, to).
    double Rms(int channel, std::size_t from, std::size_t to) const {
        double sum = 0.0;
        for (std::size_t i = from; i < to; ++i) {
            const double v = samples[i * kChannels + channel];
            sum += v * v;
        }
        return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
    }
};

Decoded Decode(const std::string& relative) {
    Decoded d;
    Mix_Chunk* chunk = Mix_LoadWAV(AssetPath(relative).c_str());
    EXPECT_NE(chunk, nullptr) << relative << ": " << Mix_GetError();
    if (chunk == nullptr) return d;
    const auto* begin = reinterpret_cast<const std::int16_t*>(chunk->abuf);
    d.samples.assign(begin, begin + chunk->alen / sizeof(std::int16_t));
    Mix_FreeChunk(chunk);
    return d;
}

std::vector<unsigned char> ReadBytes(const std::string& relative) {
    std::ifstream in(AssetPath(relative), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SoundCase {
    const char* name;
    const char* path;
    double min_seconds, max_seconds;
    bool loops;  // played looping: its two ends must join
};

void PrintTo(const SoundCase& c, std::ostream* os) {
    *os << c.path;
}

class SoundFile : public ::testing::TestWithParam<SoundCase> {};

TEST_P(SoundFile, DecodesToItsLengthAndIsNotSilent) {
    const SoundCase& c = GetParam();
    const Decoded d = Decode(c.path);
    ASSERT_FALSE(d.samples.empty());
    EXPECT_GE(d.Seconds(), c.min_seconds);
    EXPECT_LT(d.Seconds(), c.max_seconds);
    EXPECT_GE(d.Peak(), kFullScale / 20) << "peak below -26 dBFS";
    EXPECT_GE(d.Rms(0, 0, d.Frames()), kFullScale / 300.0) << "RMS below -50 dBFS";
}

// The game reads the files whole; an ID3 tag (with a picture, perhaps) or a
// trailing TAG block would only be bytes for the decoder to skip.
TEST_P(SoundFile, IsBareMpegFramesWithoutTags) {
    const std::vector<unsigned char> bytes = ReadBytes(GetParam().path);
    ASSERT_GE(bytes.size(), 128u);
    EXPECT_EQ(bytes[0], 0xFF) << "does not start with an MPEG frame sync";
    EXPECT_EQ(bytes[1] & 0xE0, 0xE0) << "does not start with an MPEG frame sync";
    const std::string head(bytes.begin(), bytes.begin() + 3);
    const std::string tail(bytes.end() - 128, bytes.end() - 125);
    EXPECT_NE(head, "ID3");
    EXPECT_NE(tail, "TAG");
}

// An effect starts and stops at silence, so it does not click. A loop's end
// runs straight on into its start: no step across the seam larger than the
// music's own, and no stretch of encoder padding silence at either end.
TEST_P(SoundFile, EndsWithoutAClick) {
    const SoundCase& c = GetParam();
    const Decoded d = Decode(c.path);
    ASSERT_GE(d.Frames(), static_cast<std::size_t>(kRate / 10));
    const std::size_t n = d.Frames();
    const std::size_t ten_ms = kRate / 100;
    for (int ch = 0; ch < kChannels; ++ch) {
        auto at = [&](std::size_t frame) {
            return static_cast<int>(d.samples[frame * kChannels + ch]);
        };
        if (!c.loops) {
            EXPECT_LE(std::abs(at(0)), kFullScale / 100) << "starts with a click";
            EXPECT_LE(d.Rms(ch, n - kRate / 500, n), kFullScale / 1000.0)
                << "stops before fading out";
            continue;
        }
        std::vector<int> steps;
        steps.reserve(n);
        for (std::size_t i = 1; i < n; ++i) steps.push_back(std::abs(at(i) - at(i - 1)));
        std::sort(steps.begin(), steps.end());
        const int usual = steps[steps.size() * 999 / 1000];
        EXPECT_LE(std::abs(at(0) - at(n - 1)), usual)
            << "channel " << ch << ": the seam steps further than 99.9 % of the music's own steps";
        const double overall = d.Rms(ch, 0, n);
        EXPECT_GE(d.Rms(ch, 0, ten_ms), overall / 10) << "silence at the start of the loop";
        EXPECT_GE(d.Rms(ch, n - ten_ms, n), overall / 10) << "silence at the end of the loop";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sounds, SoundFile,
    ::testing::Values(SoundCase{"Music", "msc/hametu.mp3", 30.0, 60.0, true},
                      SoundCase{"TargetBurst", "msc/s-burst01.mp3", 0.05, 0.4, false},
                      SoundCase{"PlayerDeath", "msc/m-burst03.mp3", 1.0, 2.0, false}),
    [](const ::testing::TestParamInfo<SoundCase>& info) { return info.param.name; });

// Up to three plays of the burst can start in the same frame, in step, while
// the music plays; the death blast can likewise meet three bursts. Whatever
// the alignment, the mix stays within full scale if the peaks add up below it.
TEST(SoundLevels, MusicOrDeathUnderThreeBurstsDoNotClip) {
    const int music = Decode("msc/hametu.mp3").Peak();
    const int burst = Decode("msc/s-burst01.mp3").Peak();
    const int death = Decode("msc/m-burst03.mp3").Peak();
    ASSERT_GT(burst, 0);
    EXPECT_LT(music + 3 * burst, kFullScale) << "music " << music << ", burst " << burst;
    EXPECT_LT(death + 3 * burst, kFullScale) << "death " << death << ", burst " << burst;
}

}  // namespace
