// The picture in windows of other sizes: scaled whole and centred with black
// bars, the mouse read in the picture's pixels, F11 switching to full screen
// and back. Pixels are read back from the dummy driver's window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/picture_output.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/sdl_state.h"
#include "test_support.h"

namespace {

using orvenhal_test::ScratchDir;
using orvenhal_test::StartedPlatform;

constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlue = 0x0000FF;

// The whole window as 0xRRGGBB pixels, row by row, with its size.
struct WindowPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)] &
               0xFFFFFF;
    }
};

WindowPicture ReadWindow() {
    SDL_Renderer* renderer = platform::sdl::CurrentRenderer();
    SDL_Texture* frame = SDL_GetRenderTarget(renderer);
    SDL_SetRenderTarget(renderer, nullptr);
    WindowPicture picture;
    SDL_GetRendererOutputSize(renderer, &picture.width, &picture.height);
    picture.pixels.resize(static_cast<std::size_t>(picture.width) *
                          static_cast<std::size_t>(picture.height));
    SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, picture.pixels.data(),
                         picture.width * 4);
    SDL_SetRenderTarget(renderer, frame);
    return picture;
}

// Bounds of the pixels in `box` that `wanted` picks (w 0 when there is none).
template <typename Wanted>
SDL_Rect BoundsWhere(const WindowPicture& picture, const SDL_Rect& box, Wanted wanted) {
    int left = box.x + box.w, top = box.y + box.h, right = -1, bottom = -1;
    for (int y = box.y; y < box.y + box.h; ++y) {
        for (int x = box.x; x < box.x + box.w; ++x) {
            if (!wanted(picture.at(x, y))) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? SDL_Rect{0, 0, 0, 0}
                     : SDL_Rect{left, top, right - left + 1, bottom - top + 1};
}

// Bounds of the pixels of one colour.
SDL_Rect ColourBounds(const WindowPicture& picture, std::uint32_t colour) {
    return BoundsWhere(picture, SDL_Rect{0, 0, picture.width, picture.height},
                       [colour](std::uint32_t pixel) { return pixel == colour; });
}

int CountNotBlack(const WindowPicture& picture) {
    int count = 0;
    for (const std::uint32_t pixel : picture.pixels) count += (pixel & 0xFFFFFF) != 0 ? 1 : 0;
    return count;
}

// A started platform in a window resized to w x h, with a red 8 x 8 square
// to draw at the picture's top-left corner and a blue one at its bottom-right.
class ScreenFixture {
public:
    ScreenFixture(int width, int height) {
        orvenhal_test::WritePng(dir_.File("red.png"), 8, 8, [](int, int) { return 0xFFFF0000u; });
        orvenhal_test::WritePng(dir_.File("blue.png"), 8, 8, [](int, int) { return 0xFF0000FFu; });
        red_ = platform::LoadImageFile(dir_.File("red.png").c_str(), 0);
        blue_ = platform::LoadImageFile(dir_.File("blue.png").c_str(), 0);
        Resize(width, height);
    }

    void Resize(int width, int height) {
        SDL_SetWindowSize(platform::sdl::CurrentWindow(), width, height);
        platform::PumpMessages();
    }

    // Draws the corner squares (or only the red one) and presents.
    void Present(bool with_blue = true) {
        platform::ClearScreen();
        platform::DrawImage(0, 0, red_, 0);
        if (with_blue) platform::DrawImage(632, 472, blue_, 0);
        platform::PresentScreen();
    }

    bool loaded() const { return red_ >= 0 && blue_ >= 0; }

private:
    StartedPlatform started_;
    ScratchDir dir_;
    int red_ = -1;
    int blue_ = -1;
};

// The corner squares presented in a window of w x h, read back: empty, with
// a failure noted, when the window cannot be drawn or read at that size.
WindowPicture PresentedIn(int width, int height) {
    ScreenFixture screen(width, height);
    if (!screen.loaded()) {
        ADD_FAILURE() << "the corner squares did not load";
        return {};
    }
    screen.Present();
    WindowPicture picture = ReadWindow();
    if (picture.width != width || picture.height != height) {
        ADD_FAILURE() << "the window reads back at " << picture.width << "x" << picture.height;
        return {};
    }
    return picture;
}

std::string Describe(const SDL_Rect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
           std::to_string(r.h);
}

struct WindowCase {
    const char* name;
    int width, height;
    SDL_Rect red, blue;  // where the corner squares land in the window
};

void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

class ScreenTest : public testing::TestWithParam<WindowCase> {};

TEST_P(ScreenTest, ShowsThePictureScaledAndCentredWithBlackBars) {
    const WindowCase& c = GetParam();
    const WindowPicture picture = PresentedIn(c.width, c.height);
    ASSERT_FALSE(testing::Test::HasFailure());
    const SDL_Rect red = ColourBounds(picture, kRed);
    const SDL_Rect blue = ColourBounds(picture, kBlue);
    EXPECT_TRUE(SDL_RectEquals(&red, &c.red)) << Describe(red);
    EXPECT_TRUE(SDL_RectEquals(&blue, &c.blue)) << Describe(blue);
    // Nothing else: the bars and the rest of the picture are black.
    EXPECT_EQ(CountNotBlack(picture), red.w * red.h + blue.w * blue.h);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ScreenTest,
    testing::Values(
        WindowCase{"Window640x480", 640, 480, {0, 0, 8, 8}, {632, 472, 8, 8}},
        WindowCase{"Window1280x960", 1280, 960, {0, 0, 16, 16}, {1264, 944, 16, 16}},
        WindowCase{"Screen1920x1080", 1920, 1080, {320, 60, 16, 16}, {1584, 1004, 16, 16}},
        WindowCase{"Screen3840x2160", 3840, 2160, {640, 120, 32, 32}, {3168, 2008, 32, 32}},
        WindowCase{"Window1300x1000", 1300, 1000, {10, 20, 16, 16}, {1274, 964, 16, 16}},
        // Shrunk whole to 500 x 375 at (0, 12): 8 pixels become 6 or 7.
        WindowCase{"Window500x400", 500, 400, {0, 12, 6, 6}, {494, 381, 6, 6}}),
    [](const testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// Fitted at a fraction: each square covers the screen pixels its 8 picture
// pixels reach (partly at the edges), and at most the outermost row and
// column of them is blended with the black around it (sharp: reduced from
// the next whole multiple, not stretched straight from 640 x 480).
struct FittedCase {
    const char* name;
    int width, height;
    SDL_Rect red, blue;  // every pixel the corner squares touch
};

void PrintTo(const FittedCase& c, std::ostream* os) {
    *os << c.name;
}

class FittedScreenTest : public testing::TestWithParam<FittedCase> {};

// Bounds of the pixels that are not black (w 0 when there is none) in a box.
SDL_Rect InkBounds(const WindowPicture& picture, const SDL_Rect& box) {
    return BoundsWhere(picture, box, [](std::uint32_t pixel) { return pixel != 0; });
}

TEST_P(FittedScreenTest, FillsTheWindowSharp) {
    const FittedCase& c = GetParam();
    const WindowPicture picture = PresentedIn(c.width, c.height);
    ASSERT_FALSE(testing::Test::HasFailure());
    const SDL_Rect whole{0, 0, c.width, c.height};
    const SDL_Rect left_half{0, 0, c.width / 2, c.height};
    const SDL_Rect right_half{c.width / 2, 0, c.width - c.width / 2, c.height};
    for (const auto& [colour, expected, half] :
         {std::tuple{kRed, c.red, left_half}, std::tuple{kBlue, c.blue, right_half}}) {
        const SDL_Rect ink = InkBounds(picture, half);
        EXPECT_TRUE(SDL_RectEquals(&ink, &expected))
            << Describe(ink) << " drawn for " << Describe(expected);
        // Pure colour inside, but for at most one pixel on each side.
        const SDL_Rect pure = ColourBounds(picture, colour);
        EXPECT_TRUE(pure.x <= expected.x + 1 && pure.y <= expected.y + 1 &&
                    pure.x + pure.w >= expected.x + expected.w - 1 &&
                    pure.y + pure.h >= expected.y + expected.h - 1)
            << "pure " << Describe(pure) << " in " << Describe(expected);
    }
    EXPECT_LE(CountNotBlack(picture), c.red.w * c.red.h + c.blue.w * c.blue.h) << Describe(whole);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, FittedScreenTest,
    testing::Values(
        // 1024 x 768 at +171+0 (1.6x): 8 pixels cover 12.8.
        FittedCase{"Screen1366x768", 1366, 768, {171, 0, 13, 13}, {1182, 755, 13, 13}},
        // 1066 x 800 at +107+0: x at 1066 / 640, y at 5 / 3.
        FittedCase{"Screen1280x800", 1280, 800, {107, 0, 14, 14}, {1159, 786, 14, 14}},
        // 1200 x 900 at +200+0 (1.875x), reduced from 2x.
        FittedCase{"Screen1600x900", 1600, 900, {200, 0, 15, 15}, {1385, 885, 15, 15}},
        // 1601 x 1200, reduced from 3x: 8 pixels cover 20.0125, and the
        // eightieth of a pixel past 20 rounds to black.
        FittedCase{"Window1601x1201", 1601, 1201, {0, 0, 20, 20}, {1581, 1180, 20, 20}}),
    [](const testing::TestParamInfo<FittedCase>& info) { return std::string(info.param.name); });

// The software renderer's reduced frame is kept from present to present
// and made again only when the fitted size changes.
TEST(Screen, TheReducedFrameIsKeptUntilTheFitChanges) {
    ScreenFixture screen(1366, 768);
    ASSERT_TRUE(screen.loaded());
    screen.Present();
    const auto& output = platform::sdl::g_state.output;
    SDL_Texture* reduced = output.reduction.texture;
    ASSERT_NE(reduced, nullptr);
    screen.Present(false);
    EXPECT_EQ(output.reduction.texture, reduced);
    EXPECT_EQ(ColourBounds(ReadWindow(), kBlue).w, 0) << "the changed frame was not shown";
    screen.Resize(1280, 800);
    screen.Present();
    int width = 0;
    int height = 0;
    ASSERT_EQ(SDL_QueryTexture(output.reduction.texture, nullptr, nullptr, &width, &height), 0);
    EXPECT_EQ(width, 1066);
    EXPECT_EQ(height, 800);
    EXPECT_EQ(output.reduction.columns.size(), 1066u);
    EXPECT_EQ(output.reduction.rows.size(), 800u);
}

// Screen pixels of a reduction from 2x to 1.6x (1280 to 1024), worked out by
// hand: the centre of screen pixel i lies at u = 1.25 i + 0.125 enlarged
// pixels; only where enlarged pixels floor(u) and floor(u) + 1 show two
// picture pixels is there a mix, by the fraction of u.
TEST(Screen, SharpTapsMixOnlyAcrossPictureEdges) {
    using platform::sdl::SharpTap;
    const std::vector<SharpTap> taps = platform::sdl::SharpTaps(1024, 640, 2);
    ASSERT_EQ(taps.size(), 1024u);
    EXPECT_EQ(taps[0], (SharpTap{0, 0}));       // u 0.125
    EXPECT_EQ(taps[1], (SharpTap{0, 96}));      // u 1.375: 0.375 of pixel 1
    EXPECT_EQ(taps[2], (SharpTap{1, 0}));       // u 2.625
    EXPECT_EQ(taps[3], (SharpTap{1, 224}));     // u 3.875: 0.875 of pixel 2
    EXPECT_EQ(taps[4], (SharpTap{2, 32}));      // u 5.125: 0.125 of pixel 3
    EXPECT_EQ(taps[1023], (SharpTap{639, 0}));  // u 1278.875, the last pixel alone
    // 3x reduced to 1200 (1601 wide and 1200 high windows): the last screen
    // pixel clamps to the last picture pixel.
    const std::vector<SharpTap> rows = platform::sdl::SharpTaps(1200, 480, 3);
    EXPECT_EQ(rows.front(), (SharpTap{0, 0}));
    EXPECT_EQ(rows.back(), (SharpTap{479, 0}));
    for (const SharpTap& tap : rows) EXPECT_LT(tap.source + (tap.weight > 0 ? 1 : 0), 480);
}

TEST(Screen, TheMouseIsReadInThePicturesPixels) {
    ScreenFixture screen(1920, 1080);
    ASSERT_TRUE(screen.loaded());
    screen.Present();
    struct Probe {
        int window_x, window_y, x, y;
    };
    for (const Probe& probe :
         {Probe{521, 541, 100, 240}, Probe{320, 60, 0, 0}, Probe{319, 59, -1, -1},
          Probe{0, 0, -160, -30}, Probe{1919, 1079, 799, 509}}) {
        SDL_WarpMouseInWindow(platform::sdl::CurrentWindow(), probe.window_x, probe.window_y);
        platform::PumpMessages();
        int x = 0;
        int y = 0;
        EXPECT_EQ(platform::ReadMousePosition(&x, &y), 0);
        EXPECT_EQ(x, probe.x) << "window x " << probe.window_x;
        EXPECT_EQ(y, probe.y) << "window y " << probe.window_y;
    }
}

// The software renderer skips a frame identical to the one on screen; a
// changed frame, or the same frame in a resized window, is shown.
TEST(Screen, AFrameLikeTheLastIsStillShownAfterAChangeOrResize) {
    ScreenFixture screen(1280, 960);
    ASSERT_TRUE(screen.loaded());
    screen.Present();
    screen.Present();
    screen.Present(false);
    EXPECT_EQ(ColourBounds(ReadWindow(), kBlue).w, 0) << "the blue square is still shown";
    screen.Present();
    SDL_Rect blue = ColourBounds(ReadWindow(), kBlue);
    EXPECT_EQ(blue.x, 1264);

    screen.Resize(1920, 1080);
    screen.Present();
    blue = ColourBounds(ReadWindow(), kBlue);
    EXPECT_EQ(blue.x, 1584) << "the same frame was not shown at the new size";
    const WindowPicture picture = ReadWindow();
    EXPECT_EQ(CountNotBlack(picture), 2 * 16 * 16) << "the old picture is left in the bars";
}

// F11 as the keyboard sends it: full screen at the desktop's size, then back
// to a window. (The dummy driver keeps the desktop's size on the way back;
// the end-to-end tests see the 640 x 480 window return under X.)
TEST(Screen, F11SwitchesToFullScreenAndBack) {
    StartedPlatform started;
    ASSERT_EQ(started.init_result(), 0);
    SDL_Window* window = platform::sdl::CurrentWindow();
    const auto press_f11 = [window] {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.windowID = SDL_GetWindowID(window);
        event.key.keysym.scancode = SDL_SCANCODE_F11;
        SDL_PushEvent(&event);
        platform::PumpMessages();
    };
    press_f11();
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    EXPECT_EQ(width, desktop.w);
    EXPECT_EQ(height, desktop.h);

    press_f11();
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
}

}  // namespace
