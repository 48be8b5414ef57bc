// The picture's place in windows of every kind of size, and the mapping of
// mouse positions to the game's 640 x 480 coordinates and back.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/sdl/picture_fit.h"

namespace {

using platform::sdl::FitPicture;
using platform::sdl::PictureFit;
using platform::sdl::Point;
using platform::sdl::Size;

// One hand-worked sample of the mouse mapping. Several window points can share one picture pixel
// when the picture is enlarged: in Screen3840x2160, at 4x, window x 640 and 643 both belong to
// picture x 0, and 644 starts picture x 1.
struct Probe {
    // Measured in window units from the window's own top-left corner, bars included, which on a
    // high-DPI desktop is not the same as counting screen pixels.
    Point window;
    // Not clamped to 640 x 480: a point on the bars gives a negative value or one past the last
    // pixel. Fractions go down, not towards zero, so in Screen1920x1080 window x 319 is (319 -
    // 320) / 2 = -0.5 and reads as -1. Truncation would give 0 and make the bar look like the
    // picture's first column.
    Point picture;
};

// One window and everything expected of it. The cases are filled by position and the numbers in
// the middle are all plain ints, so two of them swapped, or a new field put between them, still
// compiles and only shows up as a wrong expectation.
struct FitCase {
    // Also becomes part of the test's name through the generator at the end of the table, so it
    // must be unique and hold only letters and digits, as googletest requires.
    const char* name;
    // In window units, the ones mouse positions come in.
    Size window;
    // In real pixels, the ones the picture is placed in. It equals the window size except on
    // high-DPI desktops: at 125% a 640 x 480 window has 800 x 600 of them.
    Size drawable;
    // The rectangle is in drawable pixels, centred with the halves rounded down: in Window500x400
    // the picture is 375 high, and (400 - 375) / 2 = 12.5 gives a top of 12. The scale is the
    // whole multiple in use, and 0 when the picture is fitted, shrunk or not shown at all.
    int left, top, width, height, scale;
    // This is the fit factor rounded up: 1366 x 768 allows 768 / 480 = 1.6, hence 2, and 1601 x
    // 1201 allows about 2.5, hence 3. It is 0 for whole multiples, where the scale says it all,
    // and for pictures shrunk below 640 x 480.
    int enlarge;                // the whole multiple a fitted picture is reduced from
    // Chosen around the edges, where rounding mistakes show: the first and last pixel of the
    // picture and the bar points right beside them.
    std::vector<Probe> probes;  // window point -> picture pixel
};

// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FitCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.name;
}

// Holds no state of its own: each test works out its fit afresh from the parameter, so the tests
// can run in any order or alone.
class PictureFitTest : public testing::TestWithParam<FitCase> {};

// Checks the placement by itself, so that a failure in the two mapping tests can be told apart
// from a wrong rectangle.
TEST_P(PictureFitTest, PlacesThePicture) {
    const FitCase& c = GetParam();
    // Both sizes matter to the placement, not only to the mouse. The same 800 x 600 pixels stay at
    // 1x with bars in Window800x600 and at 125%, but are filled by a fitted picture when the
    // window is 400 x 300 units at 200%.
    const PictureFit fit = FitPicture(c.window, c.drawable);
    // Expectations rather than assertions from here on, so one run shows every field that is off.
    EXPECT_EQ(fit.left, c.left);
    EXPECT_EQ(fit.top, c.top);
    EXPECT_EQ(fit.width, c.width);
    EXPECT_EQ(fit.height, c.height);
    EXPECT_EQ(fit.scale, c.scale);
    EXPECT_EQ(fit.enlarge, c.enlarge);
}

// Compares the mapping with numbers worked out by hand, which a round trip cannot replace: two
// conversions wrong in the same way would still undo each other.
TEST_P(PictureFitTest, MapsWindowPointsToPicturePixels) {
    const FitCase& c = GetParam();
    const PictureFit fit = FitPicture(c.window, c.drawable);
    for (const Probe& probe : c.probes) {
        // Traced for Screen1366x768: window x 332 lies 332 - 171 = 161 pixels into the picture,
        // and 161 * 640 / 1024 = 100.6 reads as 100. With high DPI the units become pixels first:
        // at 125%, x 144 is pixel 180, and 180 - 80 = 100.
        const Point got = platform::sdl::WindowToPicture(fit, probe.window);
        // The axes are checked apart, each naming its window coordinate, because one case holds
        // many probes and the test name does not tell which one failed.
        EXPECT_EQ(got.x, probe.picture.x) << "window x " << probe.window.x;
        EXPECT_EQ(got.y, probe.picture.y) << "window y " << probe.window.y;
    }
}

// Pointing the mouse where PictureToWindow says lands on that picture pixel:
// exactly where a picture pixel covers at least a window unit, else on one of
// the few pixels that share the unit. Corners, the player's start, and points
// past every edge (on the bars).
TEST_P(PictureFitTest, PointsBackAtThePixel) {
    const FitCase& c = GetParam();
    // The same fit serves both directions below; they undo each other only for the same placement.
    const PictureFit fit = FitPicture(c.window, c.drawable);
    // Picture pixels per window unit, rounded up: 1 unless shrunk.
    const auto span = [](long long picture, long long window_side, long long drawable_side,
                         long long fitted) {
        // A picture of no size, as in Minimised and Sliver1x1, would divide by zero. Points pass
        // unchanged there, so 1 asks for an exact return. Otherwise this is a ceiling division:
        // Window640x200 gives 640 * 640 / (266 * 640), about 2.4, so 3.
        return fitted == 0
                   ? 1
                   : (picture * drawable_side + fitted * window_side - 1) / (fitted * window_side);
    };
    // High DPI can raise this above 1 even when the picture is not shrunk: at 125% it is 640 * 800
    // / (640 * 640) = 1.25, so 2.
    const long long span_x = span(640, c.window.width, c.drawable.width, fit.width);
    const long long span_y = span(480, c.window.height, c.drawable.height, fit.height);
    // The points off the picture matter because clamping or truncating would pull them onto it;
    // {-20, 500} is before the picture on one axis and past it on the other.
    for (const Point p : {Point{0, 0}, Point{639, 479}, Point{100, 240}, Point{-1, -1},
                          Point{640, 480}, Point{-20, 500}}) {
        // Only this direction can be checked as a round trip. Starting from a window point would
        // fail in any enlarged picture, where neighbouring points share a pixel and only one of
        // them can come back.
        const Point back =
            platform::sdl::WindowToPicture(fit, platform::sdl::PictureToWindow(fit, p));
        // With a span of 1 this is plain equality. Window639x479 shows why a range is needed:
        // window x 637 reads as 638 and 638 reads as 640, so no point reads as 639. That pixel can
        // only come back as 638, which passes since the span is 2.
        EXPECT_TRUE(back.x <= p.x && p.x < back.x + span_x) << p.x << " came back as " << back.x;
        EXPECT_TRUE(back.y <= p.y && p.y < back.y + span_y) << p.y << " came back as " << back.y;
    }
}

// Each case runs through all three tests above. In the notes below, f is the largest factor at
// which 640 x 480 fits the drawable and n is its whole part: 1920 x 1200 allows f = 2.5, and n = 2
// is exactly 0.8 f, so the picture stays at 2x with bars. 801 x 601 allows slightly over 1.25, so
// 1x falls short of 0.8 f and the picture is fitted instead.
INSTANTIATE_TEST_SUITE_P(
    Windows, PictureFitTest,
    testing::Values(
        FitCase{"Window640x480",
                {640, 480},
                {640, 480},
                0,
                0,
                640,
                480,
                1,
                0,
                {{{0, 0}, {0, 0}}, {{639, 479}, {639, 479}}, {{640, 480}, {640, 480}}}},
        FitCase{"Window1280x960",
                {1280, 960},
                {1280, 960},
                0,
                0,
                1280,
                960,
                2,
                0,
                {{{201, 481}, {100, 240}}, {{1279, 959}, {639, 479}}}},
        // The full screen of a 1080p monitor: 2x, bars of 320 and 60.
        FitCase{"Screen1920x1080",
                {1920, 1080},
                {1920, 1080},
                320,
                60,
                1280,
                960,
                2,
                0,
                {{{320, 60}, {0, 0}},
                 {{319, 59}, {-1, -1}},
                 {{1599, 1019}, {639, 479}},
                 {{1600, 1020}, {640, 480}},
                 {{0, 0}, {-160, -30}},
                 {{1919, 1079}, {799, 509}},
                 {{521, 541}, {100, 240}}}},
        FitCase{"Screen3840x2160",
                {3840, 2160},
                {3840, 2160},
                640,
                120,
                2560,
                1920,
                4,
                0,
                {{{640, 120}, {0, 0}},
                 {{0, 0}, {-160, -30}},
                 {{3839, 2159}, {799, 509}},
                 {{643, 123}, {0, 0}},
                 {{644, 124}, {1, 1}}}},
        // Whole multiples that come close to filling (n at least 0.8 f).
        FitCase{"Screen1920x1200",
                {1920, 1200},
                {1920, 1200},
                320,
                120,
                1280,
                960,
                2,
                0,
                {{{320, 120}, {0, 0}}, {{521, 601}, {100, 240}}}},
        FitCase{"Window1600x1200",
                {1600, 1200},
                {1600, 1200},
                160,
                120,
                1280,
                960,
                2,
                0,
                {{{160, 120}, {0, 0}}, {{361, 601}, {100, 240}}}},
        FitCase{"Window1300x1000",
                {1300, 1000},
                {1300, 1000},
                10,
                20,
                1280,
                960,
                2,
                0,
                {{{10, 20}, {0, 0}}}},
        // Fitted: the largest 4:3 rectangle, its rounded side rounded down.
        FitCase{"Screen1366x768",
                {1366, 768},
                {1366, 768},
                171,
                0,
                1024,
                768,
                0,
                2,
                {{{171, 0}, {0, 0}},
                 {{170, 0}, {-1, 0}},
                 {{1194, 767}, {639, 479}},
                 {{1195, 767}, {640, 479}},
                 {{0, 0}, {-107, 0}},
                 {{332, 385}, {100, 240}}}},
        FitCase{"Screen1280x800",
                {1280, 800},
                {1280, 800},
                107,
                0,
                1066,
                800,
                0,
                2,
                {{{107, 0}, {0, 0}},
                 {{106, 0}, {-1, 0}},
                 {{1172, 799}, {639, 479}},
                 {{1173, 799}, {640, 479}},
                 {{274, 401}, {100, 240}}}},
        FitCase{"Screen1280x720",
                {1280, 720},
                {1280, 720},
                160,
                0,
                960,
                720,
                0,
                2,
                {{{160, 0}, {0, 0}}, {{1119, 719}, {639, 479}}, {{311, 361}, {100, 240}}}},
        FitCase{"Screen1600x900",
                {1600, 900},
                {1600, 900},
                200,
                0,
                1200,
                900,
                0,
                2,
                {{{200, 0}, {0, 0}}, {{1399, 899}, {639, 479}}, {{388, 451}, {100, 240}}}},
        FitCase{"Screen1440x900",
                {1440, 900},
                {1440, 900},
                120,
                0,
                1200,
                900,
                0,
                2,
                {{{120, 0}, {0, 0}}, {{119, 0}, {-1, 0}}, {{308, 451}, {100, 240}}}},
        FitCase{"Window1000x800",
                {1000, 800},
                {1000, 800},
                0,
                25,
                1000,
                750,
                0,
                2,
                {{{0, 25}, {0, 0}},
                 {{0, 24}, {0, -1}},
                 {{999, 774}, {639, 479}},
                 {{0, 0}, {0, -16}},
                 {{157, 401}, {100, 240}}}},
        FitCase{"Window1000x1500",
                {1000, 1500},
                {1000, 1500},
                0,
                375,
                1000,
                750,
                0,
                2,
                {{{0, 375}, {0, 0}}, {{0, 374}, {0, -1}}, {{157, 751}, {100, 240}}}},
        // Either side of n = 0.8 f: exactly on it stays whole, a pixel past fits.
        FitCase{"Window800x600",
                {800, 600},
                {800, 600},
                80,
                60,
                640,
                480,
                1,
                0,
                {{{80, 60}, {0, 0}}, {{79, 59}, {-1, -1}}}},
        FitCase{"Window801x601",
                {801, 601},
                {801, 601},
                0,
                0,
                801,
                600,
                0,
                2,
                {{{0, 0}, {0, 0}},
                 {{800, 599}, {639, 479}},
                 {{800, 600}, {639, 480}},
                 {{126, 301}, {100, 240}}}},
        FitCase{"Window1601x1201",
                {1601, 1201},
                {1601, 1201},
                0,
                0,
                1601,
                1200,
                0,
                3,
                {{{0, 0}, {0, 0}}, {{1600, 1199}, {639, 479}}, {{251, 601}, {100, 240}}}},
        // High-DPI desktops: the window is 640 x 480 units, more pixels.
        // At 125% 1x is n = 0.8 f and stays; 150% and 175% fill the window.
        FitCase{"Window640x480At125Percent",
                {640, 480},
                {800, 600},
                80,
                60,
                640,
                480,
                1,
                0,
                {{{64, 48}, {0, 0}},
                 {{63, 47}, {-2, -2}},
                 {{575, 431}, {638, 478}},
                 {{144, 240}, {100, 240}}}},
        FitCase{"Window640x480At150Percent",
                {640, 480},
                {960, 720},
                0,
                0,
                960,
                720,
                0,
                2,
                {{{0, 0}, {0, 0}}, {{639, 479}, {639, 479}}, {{100, 240}, {100, 240}}}},
        FitCase{"Window640x480At175Percent",
                {640, 480},
                {1120, 840},
                0,
                0,
                1120,
                840,
                0,
                2,
                {{{0, 0}, {0, 0}}, {{639, 479}, {639, 479}}, {{100, 240}, {100, 240}}}},
        FitCase{"Window640x480At200Percent",
                {640, 480},
                {1280, 960},
                0,
                0,
                1280,
                960,
                2,
                0,
                {{{100, 240}, {100, 240}}, {{639, 479}, {639, 479}}}},
        // Two pixels or more to a unit (a phone): fitted unless a whole multiple fills.
        FitCase{"Window400x300At200Percent",
                {400, 300},
                {800, 600},
                0,
                0,
                800,
                600,
                0,
                2,
                {{{0, 0}, {0, 0}}, {{399, 299}, {638, 478}}, {{200, 150}, {320, 240}}}},
        FitCase{"Phone375x281At200Percent",
                {375, 281},
                {750, 562},
                0,
                0,
                749,
                562,
                0,
                2,
                {{{0, 0}, {0, 0}}, {{187, 140}, {319, 239}}}},
        // 2560 x 1440 at 150%: 1707 x 960 units; 3x in pixels, two units a picture pixel.
        FitCase{"Screen2560x1440At150Percent",
                {1707, 960},
                {2560, 1440},
                320,
                0,
                1920,
                1440,
                3,
                0,
                {{{0, 0}, {-107, 0}},
                 {{213, 0}, {-1, 0}},
                 {{214, 1}, {0, 0}},
                 {{1706, 959}, {746, 479}},
                 {{414, 481}, {100, 240}}}},
        // A 1366 x 768 laptop at 125%: 1093 x 614 units, fitted in pixels.
        FitCase{"Screen1366x768At125Percent",
                {1093, 614},
                {1366, 768},
                171,
                0,
                1024,
                768,
                0,
                2,
                {{{0, 0}, {-107, 0}},
                 {{137, 0}, {0, 0}},
                 {{136, 0}, {-1, 0}},
                 {{955, 613}, {639, 479}},
                 {{265, 308}, {100, 240}}}},
        // Smaller than the picture: shrunk whole, keeping its shape.
        FitCase{"Window320x240",
                {320, 240},
                {320, 240},
                0,
                0,
                320,
                240,
                0,
                0,
                {{{160, 120}, {320, 240}}, {{319, 239}, {638, 478}}}},
        FitCase{"Window500x400",
                {500, 400},
                {500, 400},
                0,
                12,
                500,
                375,
                0,
                0,
                {{{0, 12}, {0, 0}},
                 {{0, 11}, {0, -2}},
                 {{499, 386}, {638, 478}},
                 {{0, 0}, {0, -16}},
                 {{499, 399}, {638, 495}}}},
        FitCase{"Window1000x400",
                {1000, 400},
                {1000, 400},
                233,
                0,
                533,
                400,
                0,
                0,
                {{{233, 0}, {0, 0}}, {{0, 0}, {-280, 0}}, {{765, 399}, {638, 478}}}},
        FitCase{"Window640x200",
                {640, 200},
                {640, 200},
                187,
                0,
                266,
                200,
                0,
                0,
                {{{187, 0}, {0, 0}}, {{452, 199}, {637, 477}}}},
        // Odd sizes: the spare pixel goes right and below.
        FitCase{"Window1281x961",
                {1281, 961},
                {1281, 961},
                0,
                0,
                1280,
                960,
                2,
                0,
                {{{1280, 960}, {640, 480}}}},
        FitCase{"Window1921x1081",
                {1921, 1081},
                {1921, 1081},
                320,
                60,
                1280,
                960,
                2,
                0,
                {{{320, 60}, {0, 0}}}},
        FitCase{"Window1279x959",
                {1279, 959},
                {1279, 959},
                0,
                0,
                1278,
                959,
                0,
                2,
                {{{0, 0}, {0, 0}},
                 {{1277, 958}, {639, 479}},
                 {{1278, 0}, {640, 0}},
                 {{201, 480}, {100, 240}}}},
        // One pixel short each way: the height decides, and the last column is bar.
        FitCase{"Window639x479",
                {639, 479},
                {639, 479},
                0,
                0,
                638,
                479,
                0,
                0,
                {{{637, 478}, {638, 478}}, {{638, 478}, {640, 478}}}},
        // A minimised window: no picture; points pass unchanged.
        FitCase{"Minimised", {0, 0}, {0, 0}, 0, 0, 0, 0, 0, 0, {{{17, 23}, {17, 23}}}},
        FitCase{"Sliver1x1", {1, 1}, {1, 1}, 0, 0, 0, 0, 0, 0, {{{5, 5}, {5, 5}}}}),
    [](const testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

}  // namespace
