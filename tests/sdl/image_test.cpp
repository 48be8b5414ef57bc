// Images: loading with alpha, strips cut into cells, hostile files, and
// drawing read back pixel by pixel from the software renderer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/image_probe.h"
#include "platform/sdl/sdl_backend.h"
#include "test_support.h"

namespace {

using orvenhal_test::ScratchDir;
using orvenhal_test::ScreenPixel;
using orvenhal_test::StartedPlatform;

// Pixels handed to the writers are 0xAARRGGBB, while ScreenPixel is compared with 0xRRGGBB, so an
// expected value is the written one without its top byte: kRed reads back as 0xFF0000.
constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kBlue = 0xFF0000FF;
constexpr std::uint32_t kClearGreen = 0x0000FF00;  // fully transparent

// Each test gets its own fixture object, so the platform is started afresh and the first image a
// test loads is expected to have handle 0. Several tests write that 0 out literally. Members go in
// reverse order: the scratch folder is destroyed before the platform object.
class ImageTest : public testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test draws or loads on a platform
    // that did not start.
    void SetUp() override { ASSERT_EQ(started_.init_result(), 0); }
    std::string File(const std::string& name) const { return dir_.File(name); }

    StartedPlatform started_;
    ScratchDir dir_;
};

// 4 x 2: left half opaque red, right half transparent green.
std::uint32_t HalfClear(int x, int) {
    // The clear half is green rather than black so that two results can be told apart: with
    // transparency on the black screen stays, with it off the green shows.
    return x < 2 ? kRed : kClearGreen;
}

TEST_F(ImageTest, LoadsPngWithItsAlpha) {
    orvenhal_test::WritePng(File("half.png"), 4, 2, HalfClear);
    const int handle = platform::LoadImageFile(File("half.png").c_str(), 0);
    ASSERT_GE(handle, 0);
    int width = 0;
    int height = 0;
    EXPECT_EQ(platform::GetImageSize(handle, &width, &height), 0);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 2);

    platform::ClearScreen();
    // At (10, 20) the 4 x 2 picture covers x 10 to 13 and y 20 to 21. Column 12 is the first clear
    // one, and (9, 20) and (10, 22) lie just outside, so a draw shifted left or stretched
    // downwards is noticed.
    EXPECT_EQ(platform::DrawImage(10, 20, handle, 1), 0);
    EXPECT_EQ(ScreenPixel(10, 20), 0xFF0000u);
    EXPECT_EQ(ScreenPixel(11, 21), 0xFF0000u);
    EXPECT_EQ(ScreenPixel(12, 20), 0x000000u);  // transparent: the black stays
    EXPECT_EQ(ScreenPixel(9, 20), 0x000000u);
    EXPECT_EQ(ScreenPixel(10, 22), 0x000000u);

    // Transparency off: the colour under the zero alpha shows.
    platform::ClearScreen();
    EXPECT_EQ(platform::DrawImage(10, 20, handle, 0), 0);
    EXPECT_EQ(ScreenPixel(12, 20), 0x00FF00u);
}

TEST_F(ImageTest, OtherFormatsUnderAPngNameLoadWhenSane) {
    // The contents are BMP and JPEG although the names end in .png, so loading has to go by the
    // bytes and not by the extension.
    orvenhal_test::WriteBmp(File("bmp.png"), 3, 5, [](int, int) { return kBlue; });
    orvenhal_test::WriteJpeg(File("jpeg.png"), 16, 8, [](int, int) { return kBlue; });
    for (const char* name : {"bmp.png", "jpeg.png"}) {
        const int handle = platform::LoadImageFile(File(name).c_str(), 0);
        EXPECT_GE(handle, 0) << name;
    }
    int width = 0;
    int height = 0;
    // Handle 0 is bmp.png, the first file loaded in the loop. Its 3 x 5 size differs from the
    // JPEG's 16 x 8, which also shows that the handles follow the order of loading.
    EXPECT_EQ(platform::GetImageSize(0, &width, &height), 0);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 5);
}

TEST_F(ImageTest, DrawImageCenteredCentresAtItsOwnSize) {
    orvenhal_test::WritePng(File("half.png"), 4, 2, HalfClear);
    orvenhal_test::WritePng(File("odd.png"), 5, 3, [](int, int) { return kRed; });
    const int even = platform::LoadImageFile(File("half.png").c_str(), 0);
    const int odd = platform::LoadImageFile(File("odd.png").c_str(), 0);

    platform::ClearScreen();
    // After the position come the scale, the angle in radians, the handle, the transparency switch
    // and the mirror switch. The 4 x 2 picture centred on (100, 50) starts at (98, 49): columns 98
    // and 99 are red, 100 and 101 clear.
    ASSERT_EQ(platform::DrawImageCentered(100, 50, 1.0, 0.0, even, 1, 0), 0);
    EXPECT_EQ(ScreenPixel(98, 49), 0xFF0000u);  // top-left = (x - w/2, y - h/2)
    EXPECT_EQ(ScreenPixel(99, 50), 0xFF0000u);
    EXPECT_EQ(ScreenPixel(97, 49), 0u);
    EXPECT_EQ(ScreenPixel(98, 48), 0u);
    EXPECT_EQ(ScreenPixel(100, 49), 0u);  // the transparent half

    platform::ClearScreen();
    ASSERT_EQ(platform::DrawImageCentered(200, 100, 1.0, 0.0, odd, 1, 0), 0);
    // With odd sides the halves round down: 200 - 5 / 2 = 198 and 100 - 3 / 2 = 99, so the middle
    // pixel of the 5 x 3 picture falls exactly on (200, 100). The picture is opaque throughout, so
    // its drawn bounds are its whole size.
    const SDL_Rect bounds = orvenhal_test::DrawnBounds();
    EXPECT_EQ(bounds.x, 198);
    EXPECT_EQ(bounds.y, 99);
    EXPECT_EQ(bounds.w, 5);
    EXPECT_EQ(bounds.h, 3);
}

TEST_F(ImageTest, DrawImageCenteredScalesRotatesAndMirrorsAboutTheSameCentre) {
    // 4 x 4: left half red, right half blue.
    orvenhal_test::WritePng(File("two.png"), 4, 4, [](int x, int) { return x < 2 ? kRed : kBlue; });
    const int handle = platform::LoadImageFile(File("two.png").c_str(), 0);

    platform::ClearScreen();
    // Doubled, the 4 x 4 picture is 8 x 8 and starts at 100 - 8 / 2 = 96, so it ends at 103. The
    // scale has to be applied before halving; halving the unscaled size would start it at 98.
    ASSERT_EQ(platform::DrawImageCentered(100, 100, 2.0, 0.0, handle, 1, 0), 0);
    SDL_Rect bounds = orvenhal_test::DrawnBounds();
    EXPECT_EQ(bounds.x, 96);
    EXPECT_EQ(bounds.y, 96);
    EXPECT_EQ(bounds.w, 8);
    EXPECT_EQ(bounds.h, 8);
    EXPECT_EQ(ScreenPixel(96, 96), 0xFF0000u);
    EXPECT_EQ(ScreenPixel(103, 96), 0x0000FFu);

    platform::ClearScreen();
    ASSERT_EQ(platform::DrawImageCentered(100, 100, 1.0, 0.0, handle, 1, 1), 0);
    EXPECT_EQ(ScreenPixel(98, 98), 0x0000FFu);  // mirrored: blue on the left
    EXPECT_EQ(ScreenPixel(101, 98), 0xFF0000u);

    platform::ClearScreen();
    // Turning about the picture's own centre maps columns 98 to 101 onto themselves. Turning about
    // a pixel's centre instead would shift the result by one pixel, which the bounds below would
    // show.
    ASSERT_EQ(platform::DrawImageCentered(100, 100, 1.0, std::numbers::pi, handle, 1, 0), 0);
    EXPECT_EQ(ScreenPixel(98, 99), 0x0000FFu);  // half a turn: blue on the left too
    EXPECT_EQ(ScreenPixel(101, 99), 0xFF0000u);
    bounds = orvenhal_test::DrawnBounds();
    EXPECT_EQ(bounds.x, 98);
    EXPECT_EQ(bounds.w, 4);

    // A scale of zero and an angle that is not a number are refused with -1, even though the
    // handle is good.
    EXPECT_EQ(platform::DrawImageCentered(100, 100, 0.0, 0.0, handle, 1, 0), -1);
    EXPECT_EQ(platform::DrawImageCentered(100, 100, 1.0, NAN, handle, 1, 0), -1);
}

// --- Invalid handles on every handle-taking operation -----------------------

struct BadHandleCase {
    const char* name;
    int handle;
};

// Test names already say which case; print just that.
void PrintTo(const BadHandleCase& c, std::ostream* os) {
    *os << c.name;
}

// Built straight on TestWithParam with no SetUp, so the test body has to check the platform's
// start itself before anything else.
class BadHandleTest : public testing::TestWithParam<BadHandleCase> {
protected:
    StartedPlatform started_;
};

TEST_P(BadHandleTest, EveryOperationRefusesIt) {
    ASSERT_EQ(started_.init_result(), 0);
    ScratchDir dir;
    orvenhal_test::WritePng(dir.File("one.png"), 2, 2, [](int, int) { return kRed; });
    // With exactly one image and one sound loaded, handle 1 is the first invalid one for both.
    // With nothing loaded, the OnePastTheLast case would no longer test the boundary.
    ASSERT_EQ(platform::LoadImageFile(dir.File("one.png").c_str(), 0), 0);  // graphic 0 exists
    ASSERT_EQ(platform::LoadSound(ORVENHAL_SDL_FIXTURES "/beep.mp3", 2, -1), 0);  // sound 0 too

    const int handle = GetParam().handle;
    int width = 123;
    // The same variable serves as both outputs. It has to keep its 123, because a refused call
    // must leave the caller's values alone.
    EXPECT_EQ(platform::GetImageSize(handle, &width, &width), -1);
    EXPECT_EQ(width, 123);
    EXPECT_EQ(platform::DrawImage(0, 0, handle, 1), -1);
    // The plain draw and the scaled, turned and mirrored one are both tried, so that neither form
    // can miss the handle check.
    EXPECT_EQ(platform::DrawImageCentered(0, 0, 1.0, 0.0, handle, 1, 0), -1);
    EXPECT_EQ(platform::DrawImageCentered(0, 0, 2.0, 1.0, handle, 1, 1), -1);
    EXPECT_EQ(platform::PlaySound(handle, 1, 1), -1);
    EXPECT_EQ(platform::StopSound(handle), -1);
}

// The negative values catch a check of the upper bound alone. INT_MIN and INT_MAX catch arithmetic
// on the handle done before the check, which would overflow.
INSTANTIATE_TEST_SUITE_P(Handles, BadHandleTest,
                         testing::Values(BadHandleCase{"None", -1}, BadHandleCase{"Negative", -7},
                                         BadHandleCase{"Lowest", INT_MIN},
                                         BadHandleCase{"OnePastTheLast", 1},
                                         BadHandleCase{"Huge", INT_MAX}),
                         [](const testing::TestParamInfo<BadHandleCase>& info) {
                             return std::string(info.param.name);
                         });

// --- Strips ------------------------------------------------------------------

struct StripCase {
    const char* name;
    int image_width;
    int image_height;
    // Number of cells asked for, and so also the number of handles the caller's array must have
    // room for.
    int total;
    int across;
    // The size asked for. A cell that reaches over the picture's edge is cut, so the expected
    // rectangle can be smaller: a 32-wide cell at x = 64 of a 70-wide picture is 6 wide.
    int cell_width;
    int cell_height;
    std::vector<SDL_Rect> cells;  // expected source rectangles; empty: the call fails
};

// Test names already say which case; print just that.
void PrintTo(const StripCase& c, std::ostream* os) {
    *os << c.name;
}

// Joins ImageTest with WithParamInterface rather than TestWithParam, because ImageTest already is
// a testing::Test and a second such base would be ambiguous.
class StripTest : public ImageTest, public testing::WithParamInterface<StripCase> {};

// Every pixel says where it is: red = x, green = y.
std::uint32_t PositionColour(int x, int y) {
    // One byte each for x and y keeps the positions distinct up to 255, and the pictures written
    // with this are at most 200 wide. From x = 256 the extra bit would land in the alpha byte,
    // which is already all ones, and be lost. Pixel (32, 16) gives 0xFF201000.
    return 0xFF000000u | (static_cast<std::uint32_t>(x) << 16) |
           (static_cast<std::uint32_t>(y) << 8);
}

TEST_P(StripTest, CutsCellsRowByRow) {
    const StripCase& c = GetParam();
    orvenhal_test::WritePng(File("strip.png"), c.image_width, c.image_height, PositionColour);
    // 99 is a filler that the call has to replace, with real handles on success or with -1 on
    // failure. A handle left untouched therefore shows up.
    std::vector<int> handles(static_cast<std::size_t>(c.total), 99);
    // The argument after `across` stays 1 even for TwoRows, which still expects two rows: the rows
    // follow from the total and the number of cells across.
    const int result = platform::LoadImageStrip(File("strip.png").c_str(), c.total, c.across, 1,
                                                c.cell_width, c.cell_height, handles.data(), 0);
    // A failure is all or nothing: even if the first cells would have fitted, the result is -1 and
    // each handle is -1. For a total of 0 the handle list is empty and only the result says
    // anything.
    if (c.cells.empty()) {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(handles, std::vector<int>(handles.size(), -1));
        return;
    }
    ASSERT_EQ(result, 0);
    // Fatal, because the loop uses the handle's index to look up the expected cell. A case whose
    // list does not match its total would otherwise read past the end.
    ASSERT_EQ(handles.size(), c.cells.size());
    for (std::size_t i = 0; i < handles.size(); ++i) {
        SCOPED_TRACE("cell " + std::to_string(i));
        const SDL_Rect& cell = c.cells[i];
        int width = 0;
        int height = 0;
        ASSERT_EQ(platform::GetImageSize(handles[i], &width, &height), 0);
        EXPECT_EQ(width, cell.w);
        EXPECT_EQ(height, cell.h);
        // The cell's own pixels: its top-left and bottom-right corners.
        platform::ClearScreen();
        // Each cell is drawn at the same spot, so the colours tell where in the strip it came
        // from. The last cell of TwoRows, {32, 32, 32, 16}, must show 0x202000 at (300, 200) and
        // 0x3F2F00 at (331, 215), which is strip pixel (63, 47).
        platform::DrawImage(300, 200, handles[i], 1);
        EXPECT_EQ(ScreenPixel(300, 200), PositionColour(cell.x, cell.y) & 0xFFFFFF);
        EXPECT_EQ(ScreenPixel(300 + cell.w - 1, 200 + cell.h - 1),
                  PositionColour(cell.x + cell.w - 1, cell.y + cell.h - 1) & 0xFFFFFF);
    }
}

// Lists the expected cells of one row from left to right. The height is the one left after
// cutting, so Row(5, 32, 20) describes 32 x 32 cells taken from a strip only 20 high.
std::vector<SDL_Rect> Row(int count, int width, int height, int top = 0) {
    std::vector<SDL_Rect> cells;
    for (int i = 0; i < count; ++i) cells.push_back({i * width, top, width, height});
    return cells;
}

// A cell may be cut at an edge, but its top-left corner has to lie inside the picture. At 100
// wide, the cell at x = 96 would still have 4 columns, but the one at x = 128 has none, so the
// whole call fails. At 200 wide, six cells use 192 columns and the remaining 8 are ignored.
INSTANTIATE_TEST_SUITE_P(
    Shapes, StripTest,
    testing::Values(StripCase{"FiveCellsOf160", 160, 32, 5, 5, 32, 32, Row(5, 32, 32)},
                    StripCase{"SixCellsOf200LeaveTheRest", 200, 32, 6, 6, 32, 32, Row(6, 32, 32)},
                    StripCase{"LowStripCutsCellsShort", 160, 20, 5, 5, 32, 32, Row(5, 32, 20)},
                    StripCase{"LastCellCutAtTheRightEdge",
                              70,
                              32,
                              3,
                              3,
                              32,
                              32,
                              {{0, 0, 32, 32}, {32, 0, 32, 32}, {64, 0, 6, 32}}},
                    StripCase{"TwoRows",
                              64,
                              48,
                              4,
                              2,
                              32,
                              32,
                              {{0, 0, 32, 32}, {32, 0, 32, 32}, {0, 32, 32, 16}, {32, 32, 32, 16}}},
                    StripCase{"CornerPastTheRightEdgeFails", 100, 32, 5, 5, 32, 32, {}},
                    StripCase{"CornerBelowTheImageFails", 64, 32, 4, 2, 32, 32, {}},
                    StripCase{"NoCellsFails", 160, 32, 0, 5, 32, 32, {}},
                    StripCase{"NoColumnsFails", 160, 32, 5, 0, 32, 32, {}},
                    StripCase{"ZeroCellWidthFails", 160, 32, 5, 5, 0, 32, {}},
                    StripCase{"NegativeCellHeightFails", 160, 32, 5, 5, 32, -32, {}}),
    [](const testing::TestParamInfo<StripCase>& info) { return std::string(info.param.name); });

TEST_F(ImageTest, StripOfAnUnreadableFileFailsWhole) {
    std::vector<int> handles(5, 99);
    EXPECT_EQ(
        platform::LoadImageStrip(File("missing.png").c_str(), 5, 5, 1, 32, 32, handles.data(), 0),
        -1);
    EXPECT_EQ(handles, std::vector<int>(5, -1));
    // With no cells there is no handle to write, so a null array goes with the zero total, and the
    // answer is still -1.
    EXPECT_EQ(platform::LoadImageStrip(File("missing.png").c_str(), 0, 1, 1, 32, 32, nullptr, 0),
              -1);
}

TEST_F(ImageTest, AFailedStripLeavesTheNextHandlesDense) {
    orvenhal_test::WritePng(File("narrow.png"), 100, 32, PositionColour);
    std::vector<int> handles(5, 99);
    EXPECT_EQ(
        platform::LoadImageStrip(File("narrow.png").c_str(), 5, 5, 1, 32, 32, handles.data(), 0),
        -1);
    // In the 100-wide picture the cells at 0, 32, 64 and 96 start inside it and only the fifth, at
    // 128, fails. The next load must still get handle 0, so those four may not use up any handles.
    EXPECT_EQ(platform::LoadImageFile(File("narrow.png").c_str(), 0), 0);
}

// --- Hostile files -------------------------------------------------------------

std::string PngHeader(std::uint32_t width, std::uint32_t height) {
    // The explicit lengths here and below matter: the pieces contain zero bytes, and a string
    // built from the bare literal would stop at the first one.
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    bytes += std::string("\0\0\0\x0dIHDR", 8);
    // PNG numbers are big-endian, so the high byte goes first: 100000 is 0x000186A0 and becomes 00
    // 01 86 A0.
    for (const std::uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(v >> shift));
    }
    bytes += std::string("\x08\x06\0\0\0", 5);  // 8-bit RGBA
    // A chunk's CRC covers its type and data but not its length. Those start at 12, after the
    // 8-byte signature and the 4-byte length, and take 4 + 13 = 17 bytes.
    const std::uint32_t crc =
        platform::sdl::Crc32(reinterpret_cast<const unsigned char*>(bytes.data()) + 12, 17);
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(crc >> shift));
    bytes += std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);  // so that only the size is wrong
    return bytes;
}

// Offset of the first IDAT chunk's data in a PNG.
std::size_t ImageDataAt(const std::string& png) {
    // Skips the four letters of the chunk type. The PNG must contain an IDAT chunk, as the search
    // result is used unchecked.
    return png.find("IDAT") + 4;
}

// The valid PNG with a chunk after IHDR whose length claims 16 MiB more than
// the file holds.
std::string ChunkPastTheEnd(const std::string& png) {
    // The length field reads 0x01000053, while only three data bytes follow and no CRC.
    const std::string chunk("\x01\0\0\x53tEXtabc", 11);
    // 33 is where the first chunk after IHDR begins: 8 bytes of signature, then 4 of length, 4 of
    // type, 13 of data and 4 of CRC.
    return png.substr(0, 33) + chunk + png.substr(33);
}

struct HostileCase {
    const char* name;
    // Receives a good PNG so that a case can damage real contents in one place. Cases that build
    // their bytes from nothing ignore it.
    std::string (*contents)(const std::string& valid_png);
};

// Test names already say which case; print just that.
void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

class HostileImageTest : public ImageTest, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileImageTest, IsRefusedWithoutHarm) {
    orvenhal_test::WritePng(File("valid.png"), 64, 64, PositionColour);
    const std::string valid = orvenhal_test::ReadBytes(File("valid.png"));
    orvenhal_test::WriteBytes(File("bad.png"), GetParam().contents(valid));
    EXPECT_EQ(platform::LoadImageFile(File("bad.png").c_str(), 0), -1);
    // Two cells of 1 x 1 would fit any picture at least two pixels wide, so a refusal comes from
    // the file's contents and not from the shape of the strip.
    std::vector<int> handles(2, 99);
    EXPECT_EQ(platform::LoadImageStrip(File("bad.png").c_str(), 2, 2, 1, 1, 1, handles.data(), 0),
              -1);
    EXPECT_EQ(handles, std::vector<int>(2, -1));
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileImageTest,
    testing::Values(
        HostileCase{"Empty", [](const std::string&) { return std::string(); }},
        HostileCase{"SignatureOnly", [](const std::string& png) { return png.substr(0, 8); }},
        HostileCase{"TruncatedInTheHeader",
                    [](const std::string& png) { return png.substr(0, 20); }},
        HostileCase{"TruncatedInTheData",
                    [](const std::string& png) { return png.substr(0, png.size() / 2); }},
        HostileCase{"RandomBytes",
                    [](const std::string&) {
                        // A fixed seed gives the same bytes on each run, so a failure can be
                        // repeated.
                        std::mt19937 random(7);
                        std::string bytes(4096, '\0');
                        for (char& b : bytes) b = static_cast<char>(random());
                        return bytes;
                    }},
        HostileCase{"RandomBytesAfterTheSignature",
                    [](const std::string& png) {
                        std::string bytes = png.substr(0, 8);
                        std::mt19937 random(11);
                        for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>(random()));
                        return bytes;
                    }},
        HostileCase{"ChunkRunsPastTheEnd", ChunkPastTheEnd},
        HostileCase{"ImageDataDamaged",
                    [](const std::string& png) {
                        std::string bytes = png;
                        // Flips one bit within the compressed data. The header and chunk layout
                        // stay correct, so a check of the size alone would let this file through.
                        bytes[ImageDataAt(png) + 20] ^= 0x10;  // the chunk's CRC no longer matches
                        return bytes;
                    }},
        HostileCase{"LastByteMissing",
                    [](const std::string& png) { return png.substr(0, png.size() - 1); }},
        HostileCase{"HugeHeader", [](const std::string&) { return PngHeader(100000, 100000); }},
        HostileCase{"WideHeader", [](const std::string&) { return PngHeader(1u << 30, 1); }},
        HostileCase{"ZeroSizeHeader", [](const std::string&) { return PngHeader(0, 0); }},
        HostileCase{"HugeBmpHeader",
                    [](const std::string&) {
                        // A BMP file header is 14 bytes: the two letters and 12 more, left at zero
                        // here.
                        std::string bytes = "BM" + std::string(12, '\0');
                        bytes += std::string("\x28\0\0\0", 4);      // BITMAPINFOHEADER
                        // BMP numbers are little-endian, the reverse of PNG: A0 86 01 00 is
                        // 0x000186A0.
                        bytes += std::string("\xa0\x86\x01\0", 4);  // width 100000
                        bytes += std::string("\xa0\x86\x01\0", 4);  // height 100000
                        // The info header claims 40 bytes and 12 are written so far. The 32 zeros
                        // cover the other 28, so the header is complete and the size is what has
                        // to be refused.
                        return bytes + std::string(32, '\0');
                    }},
        HostileCase{"Text", [](const std::string&) { return std::string("not an image\n"); }}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST_F(ImageTest, MissingFilesFoldersAndPipesAreRefused) {
    EXPECT_EQ(platform::LoadImageFile(File("missing.png").c_str(), 0), -1);
    EXPECT_EQ(platform::LoadImageFile(File("").c_str(), 0), -1);  // the folder itself
    // A named pipe with no writer: opening it would block for ever.
    ASSERT_EQ(mkfifo(File("pipe.png").c_str(), 0600), 0);
    EXPECT_EQ(platform::LoadImageFile(File("pipe.png").c_str(), 0), -1);
    EXPECT_EQ(platform::LoadImageFile(nullptr, 0), -1);
}

// --- Every kind of PNG --------------------------------------------------------------
// fixtures/png/ holds one small picture in each colour type and bit depth,
// with each kind's transparency, and beside each the RGBA a correct decoder
// gives back (made by fixtures/png_kinds.py).

constexpr const char* kPngKinds = ORVENHAL_SDL_FIXTURES "/png/";
constexpr std::uint32_t kBackdrop = 0x336699;  // no fixture pixel has this colour

// A picture left at 0 x 0 means that the file could not be read properly; the test checks for that
// before using the pixels.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::string rgba;  // 4 bytes a pixel, row by row

    // Reorders the stored R, G, B, A bytes into 0xAARRGGBB. In a picture 4 wide, pixel (1, 2)
    // starts at byte (2 * 4 + 1) * 4 = 36. Reading through unsigned char keeps bytes from 0x80 up
    // from turning negative. The position is not checked and must lie inside the picture.
    std::uint32_t Argb(int x, int y) const {
        const auto* p = reinterpret_cast<const unsigned char*>(rgba.data()) + (y * width + x) * 4;
        return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) |
               (std::uint32_t{p[1]} << 8) | p[2];
    }
};

// Reads a .rgba file: width and height as big-endian 32-bit numbers, then the pixels.
DecodedPicture ReadDecoded(const std::string& path) {
    const std::string bytes = orvenhal_test::ReadBytes(path);
    DecodedPicture picture;
    if (bytes.size() < 8) return picture;
    const auto number = [&](std::size_t at) {
        int value = 0;
        for (std::size_t i = at; i < at + 4; ++i)
            value = (value << 8) | static_cast<unsigned char>(bytes[i]);
        return value;
    };
    picture.width = number(0);
    picture.height = number(4);
    picture.rgba = bytes.substr(8);
    // The pixel bytes must match the claimed size exactly. A short or overlong file gives an empty
    // picture, so that Argb cannot run past the data.
    if (picture.rgba.size() != static_cast<std::size_t>(picture.width) * picture.height * 4)
        picture = {};
    return picture;
}

// The kinds in the fixture folder, by file name without ".png".
std::vector<std::string> PngKinds() {
    std::vector<std::string> kinds;
    // Runs while gtest sets up the parameterised tests, before any test body. A missing folder
    // throws here instead of failing one test.
    for (const auto& entry : std::filesystem::directory_iterator(kPngKinds)) {
        if (entry.path().extension() == ".png") kinds.push_back(entry.path().stem().string());
    }
    // The order in which a folder is listed is unspecified; sorting keeps the order of the tests
    // the same everywhere.
    std::sort(kinds.begin(), kinds.end());
    return kinds;
}

void FillScreen(std::uint32_t rgb) {
    SDL_Renderer* renderer = platform::sdl::CurrentRenderer();
    // Each cast keeps the low byte only: for 0x336699, shifting by 8 gives 0x3366 and the cast
    // leaves 0x66.
    SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8),
                           static_cast<Uint8>(rgb), 255);
    SDL_RenderClear(renderer);
}

std::string Hex(std::uint32_t rgb) {
    // Room for six digits and the terminating zero. The values passed in have no alpha byte, so
    // they fit.
    char text[8];
    std::snprintf(text, sizeof text, "%06X", rgb);
    return text;
}

class PngKindTest : public ImageTest, public testing::WithParamInterface<std::string> {};

TEST_P(PngKindTest, DrawsItsExactColoursAndTransparency) {
    const DecodedPicture expected = ReadDecoded(kPngKinds + GetParam() + ".rgba");
    // Stops at an unreadable .rgba file, which would otherwise give loops over no pixels and a
    // test that passes without comparing anything.
    ASSERT_GT(expected.width, 0);
    const int handle = platform::LoadImageFile((kPngKinds + GetParam() + ".png").c_str(), 0);
    ASSERT_GE(handle, 0);
    int width = 0;
    int height = 0;
    ASSERT_EQ(platform::GetImageSize(handle, &width, &height), 0);
    ASSERT_EQ(width, expected.width);
    ASSERT_EQ(height, expected.height);
    // The same picture as an 8-bit RGBA file: translucent pixels must blend as
    // they blend from it.
    orvenhal_test::WritePng(File("reference.png"), width, height,
                            [&](int x, int y) { return expected.Argb(x, y); });
    const int reference = platform::LoadImageFile(File("reference.png").c_str(), 0);
    ASSERT_GE(reference, 0);

    int wrong = 0;
    std::string first_wrong;  // the first few, to show
    // Counts each differing pixel but describes only the first six, so a badly decoded picture
    // gives one readable failure instead of one for every pixel.
    const auto compare = [&](const char* how, int x, int y, std::uint32_t want) {
        const std::uint32_t got = ScreenPixel(x, y);
        if (got != want && ++wrong <= 6) {
            first_wrong += std::string("\n  ") + how + " (" + std::to_string(x) + ", " +
                           std::to_string(y) + "): " + Hex(got) + ", not " + Hex(want);
        }
    };
    FillScreen(kBackdrop);
    platform::DrawImage(0, 0, handle, 1);
    // Drawn 100 rows lower on the same backdrop, so both pictures blend with the same colour. The
    // fixtures must be at most 100 pixels high or the two would overlap.
    platform::DrawImage(0, 100, reference, 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t argb = expected.Argb(x, y);
            const std::uint32_t alpha = argb >> 24;
            // An opaque pixel must show its own colour and a clear one the backdrop, both exactly.
            // For alpha in between, the pixel drawn from the reference is the measure, so the test
            // does not depend on how the renderer rounds a blend.
            compare("blended", x, y,
                    alpha == 255 ? argb & 0xFFFFFF
                    : alpha == 0 ? kBackdrop
                                 : ScreenPixel(x, 100 + y));
        }
    }
    // Transparency off: every pixel's own colour, the clear ones too.
    platform::ClearScreen();
    platform::DrawImage(0, 0, handle, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) compare("opaque", x, y, expected.Argb(x, y) & 0xFFFFFF);
    }
    EXPECT_EQ(wrong, 0) << GetParam() << ", drawn twice (" << width * height
                        << " pixels each):" << first_wrong;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PngKindTest, testing::ValuesIn(PngKinds()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // gtest does not accept a hyphen in a test name. Two fixtures whose
                             // names differ only in '-' against '_' would end up with the same
                             // name, which gtest refuses.
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// --- Header probe ----------------------------------------------------------------

TEST(ImageProbe, ReadsTheClaimedSizeOfEachFormat) {
    ScratchDir dir;
    orvenhal_test::WritePng(dir.File("a.png"), 7, 3, PositionColour);
    orvenhal_test::WriteBmp(dir.File("a.bmp"), 7, 3, PositionColour);
    orvenhal_test::WriteJpeg(dir.File("a.jpg"), 7, 3, PositionColour);
    // The probe works on bytes in memory, so no platform is started here. The sides 7 and 3
    // differ, so a swapped width and height would be noticed.
    for (const auto& [file, format] : {std::pair{"a.png", platform::sdl::ImageFormat::kPng},
                                       std::pair{"a.bmp", platform::sdl::ImageFormat::kBmp},
                                       std::pair{"a.jpg", platform::sdl::ImageFormat::kJpeg}}) {
        const std::string bytes = orvenhal_test::ReadBytes(dir.File(file));
        const auto header = platform::sdl::ProbeImageHeader(
            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        EXPECT_EQ(header.format, format) << file;
        EXPECT_EQ(header.width, 7) << file;
        EXPECT_EQ(header.height, 3) << file;
    }
    // A PNG is recognised only when its chunks all lie inside the file, up to
    // IEND, and its critical chunks match their CRC.
    const std::string png = orvenhal_test::ReadBytes(dir.File("a.png"));
    std::string damaged = png;
    damaged[ImageDataAt(png) + 2] ^= 1;
    // The last 12 bytes are the whole IEND chunk: length, type and CRC of 4 each. Cutting one byte
    // breaks that chunk; cutting all 12 leaves only complete chunks but no end.
    for (const std::string& bad : {png.substr(0, png.size() - 1), png.substr(0, png.size() - 12),
                                   ChunkPastTheEnd(png), damaged}) {
        EXPECT_EQ(platform::sdl::ProbeImageHeader(
                      reinterpret_cast<const unsigned char*>(bad.data()), bad.size())
                      .format,
                  platform::sdl::ImageFormat::kUnknown);
    }
    // An ancillary chunk with a wrong CRC is only skipped, as libpng does.
    const std::string text_chunk("\0\0\0\x03tEXtabc\0\0\0\0", 15);
    // Placed at the same spot as the chunk in ChunkPastTheEnd and of the same type, but with a
    // true length of 3. The zero CRC is its only fault, and the lower-case first letter of tEXt is
    // what marks it as ancillary.
    const std::string with_bad_text = png.substr(0, 33) + text_chunk + png.substr(33);
    EXPECT_EQ(
        platform::sdl::ProbeImageHeader(
            reinterpret_cast<const unsigned char*>(with_bad_text.data()), with_bad_text.size())
            .format,
        platform::sdl::ImageFormat::kPng);
    EXPECT_FALSE(platform::sdl::IsSaneImageSize(100000, 100000));
    // 16384 x 16384 is 268,435,456 pixels. The next line accepts the same width with a height of
    // 1, so it is the product and not the side that is refused here.
    EXPECT_FALSE(platform::sdl::IsSaneImageSize(16384, 16384));  // too many pixels in all
    EXPECT_TRUE(platform::sdl::IsSaneImageSize(16384, 1));
    EXPECT_FALSE(platform::sdl::IsSaneImageSize(0, 5));
}

}  // namespace
