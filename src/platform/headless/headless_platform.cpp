// The headless backend, the platform the score board's verifier plays on:
// no window, no pictures, no text, no sound, a clock that moves only when
// waited on, and the input and the seed from the recording (through the
// input filter). It draws chance from the generator every backend shares, so a
// recording plays out here as it did on the player's screen; the board's
// tests hold its scores against `orvenhal --verify-replay`. Without SDL and
// its libraries a verification starts in about a millisecond.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "platform/random.h"
#include "platform/session.h"

namespace platform {
namespace {

int g_clock_ms = 0;
bool g_started = false;

}  // namespace

void SetHeadless(bool) {}
// Nothing is seen or heard here, and the clock never waits anyway.
void SetFastForward(bool) {}

int InitPlatform() {
    if (!g_started) {
        g_started = true;
        random::Seed(CurrentInputFilter().Seed(static_cast<std::uint32_t>(ElapsedMilliseconds())));
    }
    return 0;
}

int ShutdownPlatform() {
    g_started = false;
    return 0;
}

int PumpMessages() {
    return CurrentInputFilter().BeginFrame(true) ? 0 : -1;
}

int SetWindowTitle(const char*) {
    return 0;
}
int ChangeWindowMode(bool) {
    return 0;
}
int EnableLogFile(int) {
    return 0;
}
int SelectBackBuffer(int) {
    return 0;
}

int LoadImageFile(const char*, int) {
    return -1;
}
int LoadImageStrip(const char*, int total, int, int, int, int, int* handles, int) {
    for (int k = 0; handles != nullptr && k < total; ++k) handles[k] = -1;
    return -1;
}
int GetImageSize(int, int*, int*) {
    return -1;
}

int ClearScreen() {
    return 0;
}
int PresentScreen() {
    return 0;
}
int DrawImage(int, int, int, int) {
    return -1;
}
int DrawImageCentered(int, int, double, double, int, int, int) {
    return -1;
}

int DrawText(int, int, const char*, unsigned int, unsigned int) {
    return -1;
}
int DrawTextFormatted(int, int, unsigned int, const char*, ...) {
    return -1;
}
int TextWidth(const char*, int, int) {
    return -1;
}
unsigned int MakeColor(int red, int green, int blue) {
    const auto channel = [](int value) {
        return static_cast<unsigned int>(std::clamp(value, 0, 255));
    };
    return (channel(red) << 16) | (channel(green) << 8) | channel(blue);
}

int LoadSound(const char*, int, int) {
    return -1;
}
int PlaySound(int, int, int) {
    return -1;
}
int StopSound(int) {
    return -1;
}

int ReadKeyboard(char keys[256]) {
    if (keys == nullptr) return -1;
    std::memset(keys, 0, 256);
    CurrentInputFilter().Keyboard(keys);
    return 0;
}

int ReadMouseButtons() {
    return CurrentInputFilter().MouseButtons(0);
}

int ReadMousePosition(int* x, int* y) {
    int px = 0;
    int py = 0;
    CurrentInputFilter().MousePosition(&px, &py);
    if (x != nullptr) *x = px;
    if (y != nullptr) *y = py;
    return 0;
}

int ElapsedMilliseconds() {
    return g_clock_ms;
}

int WaitMilliseconds(int milliseconds) {
    if (milliseconds > 0) g_clock_ms = (g_clock_ms + milliseconds) & 0x7FFFFFFF;
    return 0;
}

int RandomUpTo(int n) {
    return random::UpTo(n);
}

}  // namespace platform
