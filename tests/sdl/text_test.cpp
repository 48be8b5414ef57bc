// Text: code page 932 conversion, the default font's size and pitch, width
// against what is drawn, formatting limits, and running on with no font.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/text_encoding.h"
#include "test_support.h"

namespace {

using orvenhal_test::ScratchDir;
using orvenhal_test::ScreenPixel;
using orvenhal_test::StartedPlatform;

// The game's texts, in code page 932.
const char kAnataWa[] = "\x82\xa0\x82\xc8\x82\xbd\x82\xcd";  // あなたは
// The same four characters in UTF-8, at three bytes each: 12 bytes against 8 in code page 932.
const char kAnataWaUtf8[] = "\xe3\x81\x82\xe3\x81\xaa\xe3\x81\x9f\xe3\x81\xaf";

struct ConversionCase {
    const char* name;
    std::string cp932;
    std::string utf8;
};

// Test names already say which case; print just that.
void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.name;
}

class Cp932Test : public testing::TestWithParam<ConversionCase> {};

// The length is passed explicitly, so a case can end in the middle of a double-byte character.
TEST_P(Cp932Test, ConvertsToUtf8) {
    const ConversionCase& c = GetParam();
    EXPECT_EQ(platform::sdl::Cp932ToUtf8(c.cp932.data(), c.cp932.size()), c.utf8);
}

// An invalid single byte becomes one question mark. A lead byte with a bad trail also becomes one,
// but the trail is kept: 82 20 41 gives "? A". A lead byte cut off at the very end vanishes
// without a mark. Some literals are split in two because a hex escape would otherwise swallow a
// following letter such as B or C as another digit.
INSTANTIATE_TEST_SUITE_P(
    Texts, Cp932Test,
    testing::Values(
        ConversionCase{"Ascii", "Score:123", "Score:123"}, ConversionCase{"Empty", "", ""},
        ConversionCase{"Hiragana", kAnataWa, kAnataWaUtf8},
        ConversionCase{
            "KanjiAndHalfWidthBang",
            "\x8e\x80\x82\xf1\x82\xc5\x82\xb5\x82\xdc\x82\xc1\x82\xbd!",  // 死んでしまった!
            "\xe6\xad\xbb\xe3\x82\x93\xe3\x81\xa7\xe3\x81\x97\xe3\x81\xbe\xe3\x81\xa3"
            "\xe3\x81\x9f!"},
        ConversionCase{"HalfWidthKatakana", "\xb1", "\xef\xbd\xb1"},  // ｱ
        ConversionCase{"InvalidSingleBytes",
                       "A\xa0"
                       "B\xfd"
                       "C",
                       "A?B?C"},
        ConversionCase{"LeadByteWithABadTrail",
                       "\x82\x20"
                       "A",
                       "? A"},
        ConversionCase{"CutDoubleByteAtTheEnd", "A\x82", "A"},
        ConversionCase{"CutAfterAWholeOne", std::string(kAnataWa, 3), "\xe3\x81\x82"}),
    [](const testing::TestParamInfo<ConversionCase>& info) {
        // The name becomes part of the test's name, so it may hold only letters and digits and
        // must be unique within the suite.
        return std::string(info.param.name);
    });

TEST(Cp932, WholeLengthLeavesOutACutCharacter) {
    EXPECT_EQ(platform::sdl::WholeCp932Length(kAnataWa, 8), 8u);
    // Seven bytes hold three whole characters and a lone lead byte, so the answer is 6.
    EXPECT_EQ(platform::sdl::WholeCp932Length(kAnataWa, 7), 6u);
    EXPECT_EQ(platform::sdl::WholeCp932Length("A\xb1"
                                              "B",
                                              3),
              3u);  // half-width kana is one byte
}

// --- Drawing and measuring ---------------------------------------------------------

class TextTest : public testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so a missing font shows up as this
    // one message instead of a string of drawing failures.
    void SetUp() override {
        ASSERT_EQ(started_.init_result(), 0);
        ASSERT_GE(platform::TextWidth("A", 1, 0), 0) << "no Japanese font found through fontconfig";
    }
    // Googletest builds a new fixture for each test, so each one starts and shuts down its own
    // platform.
    StartedPlatform started_;
    // Members are initialised in declaration order, so this must stay below started_ for MakeColor
    // to run after the platform has started.
    const unsigned int white_ = platform::MakeColor(255, 255, 255);
};

// Advances are measured as the difference between two widths one character apart, so a constant
// part in the widths would cancel out. A and i must both come to 8, which is what makes the pitch
// fixed.
TEST_F(TextTest, DefaultFontIsFixedPitchWithSixteenPixelLines) {
    // Half-width characters advance 8 pixels, full-width ones 16.
    EXPECT_EQ(platform::TextWidth("AAAA", 4, 0) - platform::TextWidth("AAA", 3, 0), 8);
    EXPECT_EQ(platform::TextWidth("iiii", 4, 0) - platform::TextWidth("iii", 3, 0), 8);
    // Eight bytes against six is one double-byte character more.
    EXPECT_EQ(platform::TextWidth(kAnataWa, 8, 0) - platform::TextWidth(kAnataWa, 6, 0), 16);

    platform::ClearScreen();
    // The text mixes a kanji, letters with descenders and a tall bar, to reach both the top and
    // the bottom of the line.
    ASSERT_EQ(platform::DrawText(0, 100,
                                 "\x8a\xbf"
                                 "gjy|",
                                 white_, 0),
              0);  // 漢gjy|
    SDL_Rect bounds = orvenhal_test::DrawnBounds();
    EXPECT_GE(bounds.y, 100);
    // Drawing started at y = 100 and a line is 16 pixels high, so the last row allowed is 115 and
    // the exclusive bottom edge is 116.
    EXPECT_LE(bounds.y + bounds.h, 116);

    // A second line starts one line height lower.
    platform::ClearScreen();
    ASSERT_EQ(platform::DrawText(0, 0, "|", white_, 0), 0);
    const SDL_Rect one = orvenhal_test::DrawnBounds();
    platform::ClearScreen();
    ASSERT_EQ(platform::DrawText(0, 0, "\n|", white_, 0), 0);
    const SDL_Rect two = orvenhal_test::DrawnBounds();
    // The same bar is drawn both times, so the blank rows above it cancel and only the line height
    // remains.
    EXPECT_EQ(two.y - one.y, 16);
}

TEST_F(TextTest, WidthAgreesWithWhatIsDrawn) {
    const int width = platform::TextWidth("Please Left-Click", 17, 0);
    std::printf("TextWidth(\"Please Left-Click\") = %d\n", width);
    platform::ClearScreen();
    // Starting at x = 100 leaves room on the left, so a glyph that strays before its origin shows
    // up in the bounds instead of being clipped.
    ASSERT_EQ(platform::DrawText(100, 200, "Please Left-Click", white_, 0), 0);
    const SDL_Rect bounds = orvenhal_test::DrawnBounds();
    EXPECT_GE(bounds.x, 100);
    EXPECT_LE(bounds.x + bounds.w, 100 + width);
    EXPECT_LE(width - bounds.w, 3);  // only side bearings are blank
}

TEST_F(TextTest, WidthCountsBytesAndWholeCharactersOnly) {
    // The third byte is the lead byte of the second character, which is incomplete and adds no
    // width.
    EXPECT_EQ(platform::TextWidth(kAnataWa, 3, 0), platform::TextWidth(kAnataWa, 2, 0));
    EXPECT_EQ(platform::TextWidth("AB", 100, 0),
              platform::TextWidth("AB", 2, 0));  // stops at the NUL
    EXPECT_EQ(platform::TextWidth("AB", 0, 0), 0);
    EXPECT_EQ(platform::TextWidth("AB", 2, 1), -1);  // vertical text is not supported
    EXPECT_EQ(platform::TextWidth("AB", -1, 0), -1);
    EXPECT_EQ(platform::TextWidth(nullptr, 2, 0), -1);
}

// Smoothed edges would blend orange with the black background into other shades, so each lit pixel
// must be exactly 0xFF8000, the 255, 128, 0 passed to MakeColor.
TEST_F(TextTest, DrawsInTheGivenColourWithoutAntiAliasing) {
    const unsigned int orange = platform::MakeColor(255, 128, 0);
    platform::ClearScreen();
    ASSERT_EQ(platform::DrawText(0, 0, kAnataWa, orange, 0), 0);
    int drawn = 0;
    for (int y = 0; y < 16; ++y) {
        // Four full-width characters take 4 * 16 = 64 pixels, so 70 columns by 16 rows cover the
        // whole text.
        for (int x = 0; x < 70; ++x) {
            const std::uint32_t pixel = ScreenPixel(x, y);
            if (pixel == 0) continue;
            ++drawn;
            ASSERT_EQ(pixel, 0xFF8000u) << "at " << x << "," << y;
        }
    }
    // Without this count a blank screen would pass, since the loop skips black pixels.
    EXPECT_GT(drawn, 40);
}

TEST_F(TextTest, FormattedTextDrawsLikeThePlainText) {
    platform::ClearScreen();
    ASSERT_EQ(platform::DrawText(0, 0, "Score:42", white_, 0), 0);
    const SDL_Rect plain = orvenhal_test::DrawnBounds();
    // This corner of the bounds may itself be black; what matters is that both drawings agree on
    // it.
    const std::uint32_t sample = ScreenPixel(plain.x, plain.y);
    platform::ClearScreen();
    ASSERT_EQ(platform::DrawTextFormatted(0, 0, white_, "Score:%d", 42), 0);
    const SDL_Rect formatted = orvenhal_test::DrawnBounds();
    EXPECT_EQ(formatted.x, plain.x);
    EXPECT_EQ(formatted.w, plain.w);
    EXPECT_EQ(formatted.h, plain.h);
    EXPECT_EQ(ScreenPixel(plain.x, plain.y), sample);
}

// The arguments expand to 10000 bytes, well past the limit, and the call must still succeed. At 8
// pixels a character, 80 of them span the 640-pixel screen, so the shortened text still reaches
// across it.
TEST_F(TextTest, FormattedOutputIsCutAt2048Bytes) {
    const std::string long_text(5000, 'W');
    platform::ClearScreen();
    EXPECT_EQ(
        platform::DrawTextFormatted(0, 0, white_, "%s%s", long_text.c_str(), long_text.c_str()), 0);
    EXPECT_GT(orvenhal_test::DrawnBounds().w, 600);  // drawn across the whole screen
}

TEST_F(TextTest, ManyDifferentTextsOutgrowTheCacheSafely) {
    for (int i = 0; i < 200; ++i) {
        const std::string text = "line " + std::to_string(i);
        // The row wraps after 30 lines, keeping y between 0 and 464 and so on the screen, while
        // the colour cycles through three values.
        ASSERT_EQ(platform::DrawText(0, (i % 30) * 16, text.c_str(),
                                     white_ - static_cast<unsigned>(i % 3), 0),
                  0);
    }
    // Clearing first means the bounds below can come only from the redrawn text.
    platform::ClearScreen();
    ASSERT_EQ(platform::DrawText(0, 0, "line 0", white_, 0), 0);  // evicted long ago: drawn anew
    EXPECT_GT(orvenhal_test::DrawnBounds().w, 30);
    // Empty text counts as success, while a null pointer is an error.
    EXPECT_EQ(platform::DrawText(0, 0, "", white_, 0), 0);
    EXPECT_EQ(platform::DrawText(0, 0, nullptr, white_, 0), -1);
}

// With no font at all the game runs on: every text operation answers -1.
// The font is whatever fontconfig answers, so a configuration that offers no
// font leaves the game without text, whether it is named in FONTCONFIG_FILE
// or is the user's own beside the system's.
struct NoFontCase {
    const char* name;
    const char* variable;  // set to `value` in the scratch folder
    // Resolved against the scratch folder before it goes into the variable.
    const char* value;
    const char* file;  // where the configuration is written there
    const char* configuration;
};

void PrintTo(const NoFontCase& c, std::ostream* os) {
    *os << c.name;
}

class NoFont : public testing::TestWithParam<NoFontCase> {};

TEST_P(NoFont, TextOperationsReturnMinusOne) {
    const NoFontCase& c = GetParam();
    ScratchDir dir;
    const std::string config = dir.File(c.file);
    // The file may sit in a subfolder, as fontconfig/fonts.conf does, and WriteBytes does not
    // create folders.
    std::filesystem::create_directories(std::filesystem::path(config).parent_path());
    orvenhal_test::WriteBytes(config, c.configuration);
    // The statement runs in a child process, so the changed environment and the fontless platform
    // don't reach other tests. std::exit skips the destructors of local objects, which is why
    // ShutdownPlatform is called by hand. Passing takes both exit code 0, meaning each check held,
    // and the "no Japanese font" message on standard error.
    EXPECT_EXIT(
        {
            setenv(c.variable, dir.File(c.value).c_str(), 1);
            setenv("XDG_CACHE_HOME", dir.File("cache").c_str(), 1);
            StartedPlatform started;
            const bool ok = started.init_result() == 0 && platform::TextWidth("A", 1, 0) == -1 &&
                            platform::DrawText(0, 0, "A", 0xFFFFFF, 0) == -1 &&
                            platform::DrawTextFormatted(0, 0, 0xFFFFFF, "%d", 1) == -1 &&
                            platform::ClearScreen() == 0 && platform::PresentScreen() == 0;
            platform::ShutdownPlatform();
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "no Japanese font");
}

// The first case names a configuration that lists no font folders. The second leaves the system's
// configuration in place but rejects every font it finds with a glob of *.
INSTANTIATE_TEST_SUITE_P(
    Configurations, NoFont,
    testing::Values(
        NoFontCase{"EmptyConfigurationFile", "FONTCONFIG_FILE", "fonts.conf", "fonts.conf",
                   "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n"},
        NoFontCase{"UserConfigurationRejectsEveryFont", "XDG_CONFIG_HOME", "",
                   "fontconfig/fonts.conf",
                   "<?xml version=\"1.0\"?>\n<fontconfig><selectfont><rejectfont><glob>*</glob>"
                   "</rejectfont></selectfont></fontconfig>\n"}),
    [](const testing::TestParamInfo<NoFontCase>& info) { return std::string(info.param.name); });

}  // namespace
