// Helpers shared by the SDL backend's tests.
#include "test_support.h"

#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"

namespace orvenhal_test {
namespace {

// Run straight from a shell, the tests are headless too; ctest sets these.
const bool kHeadless = [] {
    // The last argument 0 keeps a value that is already set, so a driver chosen in the environment
    // wins over the dummy one.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}();

// The caller owns the returned surface and must free it; null means SDL could not create it.
SDL_Surface* MakeSurface(int width, int height, const PixelFunction& pixel) {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) return nullptr;
    for (int y = 0; y < height; ++y) {
        // The pitch counts bytes and may exceed width * 4, so each row is located by byte
        // arithmetic before the cast to 32-bit pixels.
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(surface->pixels) +
                                                     y * surface->pitch);
        for (int x = 0; x < width; ++x) row[x] = pixel(x, y);
    }
    return surface;
}

}  // namespace

std::string UniqueCaption() {
    static std::atomic<int> counter{0};
    // The process id separates processes running at once, the counter separates calls within one:
    // process 4321 gets orvenhal-test-4321-0, then orvenhal-test-4321-1.
    return "orvenhal-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

StartedPlatform::StartedPlatform() {
    (void)kHeadless;
    // The caption has to be in place before InitPlatform, since the second-copy guard goes by it.
    platform::SetWindowTitle(UniqueCaption().c_str());
    init_result_ = platform::InitPlatform();
}

StartedPlatform::~StartedPlatform() {
    platform::ShutdownPlatform();
}

ScratchDir::ScratchDir() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, and path_
    // can take the name only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "orvenhal-sdl-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a scratch folder";
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // The overload taking an error code reports failure without throwing a filesystem error out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void WritePng(const std::string& path, int width, int height, const PixelFunction& pixel) {
    SDL_Surface* surface = MakeSurface(width, height, pixel);
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_NE(surface, nullptr);
    // EXPECT rather than ASSERT, so the surface is still freed when saving fails.
    EXPECT_EQ(IMG_SavePNG(surface, path.c_str()), 0) << IMG_GetError();
    SDL_FreeSurface(surface);
}

void WriteBmp(const std::string& path, int width, int height, const PixelFunction& pixel) {
    SDL_Surface* surface = MakeSurface(width, height, pixel);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(SDL_SaveBMP(surface, path.c_str()), 0) << SDL_GetError();
    SDL_FreeSurface(surface);
}

void WriteJpeg(const std::string& path, int width, int height, const PixelFunction& pixel) {
    SDL_Surface* surface = MakeSurface(width, height, pixel);
    ASSERT_NE(surface, nullptr);
    // JPEG is lossy, so pixels decoded from this file may differ slightly from what `pixel`
    // returned.
    EXPECT_EQ(IMG_SaveJPG(surface, path.c_str(), 90), 0) << IMG_GetError();
    SDL_FreeSurface(surface);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t ScreenPixel(int x, int y) {
    SDL_Renderer* renderer = platform::sdl::CurrentRenderer();
    // 0xDEADBEEF marks a failed read. It can't be confused with a colour, because a successful
    // read has its top byte masked to zero.
    if (renderer == nullptr) return 0xDEADBEEF;
    std::uint32_t pixel = 0;
    const SDL_Rect area{x, y, 1, 1};
    if (SDL_RenderReadPixels(renderer, &area, SDL_PIXELFORMAT_ARGB8888, &pixel, 4) != 0) {
        return 0xDEADBEEF;
    }
    return pixel & 0xFFFFFF;
}

SDL_Rect DrawnBounds() {
    SDL_Renderer* renderer = platform::sdl::CurrentRenderer();
    std::vector<std::uint32_t> pixels(640 * 480);
    SDL_Rect bounds{0, 0, 0, 0};
    if (renderer == nullptr || SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888,
                                                    pixels.data(), 640 * 4) != 0) {
        return bounds;
    }
    // The limits start inside out, so the first lit pixel sets all four, and right stays -1 if
    // there is none.
    int left = 640, top = 480, right = -1, bottom = -1;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            if ((pixels[static_cast<std::size_t>(y * 640 + x)] & 0xFFFFFF) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // Both edges are inclusive, hence the + 1: lit columns 3 to 7 give x = 3 and w = 5.
    if (right >= 0) bounds = {left, top, right - left + 1, bottom - top + 1};
    return bounds;
}

}  // namespace orvenhal_test
