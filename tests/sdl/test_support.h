// Helpers shared by the SDL backend's tests: a started platform with a
// caption of its own, a scratch folder, generated images and pixel read-back.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace orvenhal_test {

// A caption no other process uses, so tests running side by side (and a game
// running on the same machine) never trip each other's second-copy guard.
std::string UniqueCaption();

// Starts the platform with a unique caption; shuts it down when destroyed.
class StartedPlatform {
public:
    StartedPlatform();
    ~StartedPlatform();
    StartedPlatform(const StartedPlatform&) = delete;
    StartedPlatform& operator=(const StartedPlatform&) = delete;
    int init_result() const { return init_result_; }

private:
    int init_result_;
};

// A fresh folder under the system temp dir, removed with its contents.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Colour of each pixel as 0xAARRGGBB.
using PixelFunction = std::function<std::uint32_t(int x, int y)>;

// Writes a width x height image, coloured by `pixel`, as PNG, BMP or JPEG.
void WritePng(const std::string& path, int width, int height, const PixelFunction& pixel);
void WriteBmp(const std::string& path, int width, int height, const PixelFunction& pixel);
void WriteJpeg(const std::string& path, int width, int height, const PixelFunction& pixel);
void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);

// The back buffer's pixel at (x, y) as 0xRRGGBB, read from the renderer.
std::uint32_t ScreenPixel(int x, int y);

// The smallest rectangle holding every non-black pixel of the back buffer
// (w and h are 0 when the screen is all black).
SDL_Rect DrawnBounds();

}  // namespace orvenhal_test
