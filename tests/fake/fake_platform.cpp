// The fake platform: every operation records itself, then answers from the
// scripted state.
#include "fake_platform.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "platform/platform.h"
#include "platform/random.h"
#include "platform/session.h"

namespace fake {
namespace {

// Answers the game's platform calls from one shared state, and logs most of them there for a test
// to inspect. Image and sound handles are positions in vectors, so loading appends and a handle is
// checked by its bounds. PumpMessages puts one scripted input in place per frame, and the keyboard
// and mouse calls then report it through the current input filter. Fast forward makes drawing,
// sound and waiting return early and unlogged. Reset replaces the whole state, so it must come
// before a test's own set-up.
State g_state;

// Builds one entry as op(arguments), such as DrawImage(8,0,2,1). The arguments go through
// snprintf, so their types must match the format. With recording off the operations still act.
template <typename... Args>
void Record(const char* op, const char* format = "", Args... args) {
    if (!g_state.config.record) return;
    // Larger than DrawTextFormatted's 2048-byte text, so that text fits with its numbers; snprintf
    // cuts anything longer.
    char buffer[2600];
    std::string entry = op;
    entry += '(';
    if constexpr (sizeof...(Args) > 0) {
        std::snprintf(buffer, sizeof buffer, format, args...);
        entry += buffer;
    } else {
        entry += format;
    }
    entry += ')';
    g_state.log.push_back(std::move(entry));
}

// Refuses the -1 of a failed load, and handles kept from before a shutdown until new loads reach
// their numbers again.
bool ValidImage(int handle) {
    return handle >= 0 && static_cast<std::size_t>(handle) < g_state.image_handles.size();
}

bool ValidSound(int handle) {
    return handle >= 0 && static_cast<std::size_t>(handle) < g_state.sound_handles.size();
}

int NewImage(ImageFile image) {
    g_state.image_handles.push_back(image);
    return static_cast<int>(g_state.image_handles.size() - 1);
}

}  // namespace

State& Get() {
    return g_state;
}

void Reset() {
    // Swapped with a named fresh state: gcc 12 warns falsely
    // (-Wmaybe-uninitialized) on move-assigning a temporary that holds a map.
    State fresh;
    std::swap(g_state, fresh);
    // A random_seed changed after this takes effect when InitPlatform seeds again.
    platform::random::Seed(g_state.random_seed);
}

// Registers sizes only; no file is read. Call it after Reset, which replaces the configuration.
void InstallStandardFiles() {
    auto& images = g_state.config.images;
    images["img/my.png"] = {27, 27};
    images["img/bullet.png"] = {7, 7};
    images["img/title.png"] = {560, 180};
    images["img/enemy.png"] = {160, 32};
}

std::vector<std::string> CallsStartingWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& entry : g_state.log) {
        // A match is accepted only at position 0. The prefix DrawText also finds
        // DrawTextFormatted; include the bracket to tell them apart.
        if (entry.rfind(prefix, 0) == 0) out.push_back(entry);
    }
    return out;
}

std::vector<std::string> OperationNames() {
    std::vector<std::string> out;
    for (const auto& entry : g_state.log) out.push_back(entry.substr(0, entry.find('(')));
    return out;
}

}  // namespace fake

namespace platform {

using fake::g_state;
using fake::Record;

int InitPlatform() {
    Record("InitPlatform");
    if (g_state.config.init_fails) return -1;
    g_state.initialised = true;
    // The generator gets the filter's answer, which may differ from the configured seed.
    random::Seed(CurrentInputFilter().Seed(g_state.random_seed));
    return 0;
}

// Handle numbering starts again at 0 after this, while the log, clock and remaining script stay
// for inspection.
int ShutdownPlatform() {
    Record("ShutdownPlatform");
    g_state.initialised = false;
    g_state.image_handles.clear();
    g_state.sound_handles.clear();
    g_state.skipped_loops.clear();
    return 0;
}

int PumpMessages() {
    Record("PumpMessages");
    ++g_state.pump_calls;
    const int limit = g_state.config.pumps_before_close;
    // With a limit of 3, calls 1 to 3 count as open and the fourth as closed; a negative limit
    // never closes.
    const bool open = limit < 0 || g_state.pump_calls <= limit;
    // Once the script runs out the last input stays in force, so a key held in its final step
    // remains held.
    if (open && !g_state.script.empty()) {
        g_state.input = g_state.script.front();
        g_state.script.pop_front();
    }
    if (g_state.before_frame) g_state.before_frame(g_state.input);
    // The filter has the last word on whether the frame goes ahead.
    return CurrentInputFilter().BeginFrame(open) ? 0 : -1;
}

// Not a call of the game's: kept out of the log. The fake has no window anyway.
void SetHeadless(bool) {}

// Not a call of the game's either: kept out of the log.
void SetFastForward(bool fast_forward) {
    const bool ending = g_state.fast_forward && !fast_forward;
    // Must change before the loop below: with the flag still set, PlaySound would put the handles
    // back into the set instead of playing them.
    g_state.fast_forward = fast_forward;
    if (!ending) return;
    for (const int handle : g_state.skipped_loops) PlaySound(handle, kPlayLooping, 1);
    g_state.skipped_loops.clear();
}

int SetWindowTitle(const char* caption) {
    Record("SetWindowTitle", "%s", caption);
    g_state.caption = caption;
    return 0;
}

int ChangeWindowMode(bool windowed) {
    Record("ChangeWindowMode", "%d", windowed ? 1 : 0);
    return 0;
}

int EnableLogFile(int on) {
    Record("EnableLogFile", "%d", on);
    return 0;
}

int SelectBackBuffer(int screen) {
    Record("SelectBackBuffer", "%d", screen);
    return 0;
}

int LoadImageFile(const char* path, int flags) {
    Record("LoadImageFile", "%s,%d", path, flags);
    const auto found = g_state.config.images.find(path);
    if (found == g_state.config.images.end()) return -1;
    return fake::NewImage(found->second);
}

int LoadImageStrip(const char* path, int total, int across, int down, int cell_width,
                   int cell_height, int* handles, int flags) {
    Record("LoadImageStrip", "%s,%d,%d,%d,%d,%d,%d", path, total, across, down, cell_width,
           cell_height, flags);
    const auto found = g_state.config.images.find(path);
    // Later steps read found and divide by across only while ok holds.
    bool ok = found != g_state.config.images.end() && total > 0 && across > 0 && cell_width > 0 &&
              cell_height > 0;
    // Checks that every cell starts inside the picture before any handle is made, so a strip loads
    // whole or not at all. In a 160 x 32 picture with five 32-pixel cells across, cell 4 starts at
    // x 128 and passes; a cell 5 would start at y 32 and fail.
    for (int k = 0; ok && k < total; ++k) {
        const int left = (k % across) * cell_width;
        const int top = (k / across) * cell_height;
        ok = left < found->second.width && top < found->second.height;
    }
    for (int k = 0; k < total; ++k) {
        if (!ok) {
            handles[k] = -1;
            continue;
        }
        const int left = (k % across) * cell_width;
        const int top = (k / across) * cell_height;
        // A cell overhanging the edge is cut: 48-pixel cells in a 160-pixel picture leave cell 3,
        // from x 144, 16 wide.
        const int w = std::min(cell_width, found->second.width - left);
        const int h = std::min(cell_height, found->second.height - top);
        handles[k] = fake::NewImage({w, h});
    }
    return ok ? 0 : -1;
}

int GetImageSize(int handle, int* width, int* height) {
    Record("GetImageSize", "%d", handle);
    // The outputs are left untouched on failure, so a caller such as the title scene keeps the
    // zeros it set.
    if (!fake::ValidImage(handle)) return -1;
    *width = g_state.image_handles[static_cast<std::size_t>(handle)].width;
    *height = g_state.image_handles[static_cast<std::size_t>(handle)].height;
    return 0;
}

int ClearScreen() {
    if (g_state.fast_forward) return 0;
    Record("ClearScreen");
    return 0;
}

int PresentScreen() {
    if (g_state.fast_forward) return 0;
    Record("PresentScreen");
    // Presenting moves the fake clock, so frame timing can be tested without real delay.
    g_state.now_ms += g_state.config.ms_per_present;
    return 0;
}

int DrawImage(int x, int y, int handle, int transparent) {
    if (g_state.fast_forward) return 0;
    Record("DrawImage", "%d,%d,%d,%d", x, y, handle, transparent);
    return fake::ValidImage(handle) ? 0 : -1;
}

int DrawImageCentered(int x, int y, double scale, double angle, int handle, int transparent,
                      int mirrored) {
    if (g_state.fast_forward) return 0;
    Record("DrawImageCentered", "%d,%d,%g,%g,%d,%d,%d", x, y, scale, angle, handle, transparent,
           mirrored);
    return fake::ValidImage(handle) ? 0 : -1;
}

int DrawText(int x, int y, const char* text, unsigned int color, unsigned int edge_color) {
    if (g_state.fast_forward) return 0;
    Record("DrawText", "%d,%d,%s,%u,%u", x, y, text, color, edge_color);
    return 0;
}

int DrawTextFormatted(int x, int y, unsigned int color, const char* format, ...) {
    if (g_state.fast_forward) return 0;
    char text[2048];
    va_list args;
    va_start(args, format);
    // Formatted first so that the log holds the finished text, cut to 2047 bytes.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Record("DrawTextFormatted", "%d,%d,%u,%s", x, y, color, text);
    return 0;
}

// Eight pixels a byte, as the half-width glyphs of the real 16-pixel font.
int TextWidth(const char* text, int length, int vertical) {
    Record("TextWidth", "%s,%d,%d", text, length, vertical);
    // The title's 17-byte invitation measures 136 pixels.
    return length * 8;
}

// Packs red, green and blue from high byte to low, so 255, 128, 0 gives 0xFF8000. Each part keeps
// its low eight bits: 256 becomes 0.
unsigned int MakeColor(int red, int green, int blue) {
    return (static_cast<unsigned>(red & 0xff) << 16) | (static_cast<unsigned>(green & 0xff) << 8) |
           static_cast<unsigned>(blue & 0xff);
}

int LoadSound(const char* path, int buffers, int unused) {
    Record("LoadSound", "%s,%d,%d", path, buffers, unused);
    for (const auto& broken : g_state.config.broken_sounds) {
        if (broken == path) return -1;
    }
    g_state.sound_handles.emplace_back(path);
    return static_cast<int>(g_state.sound_handles.size() - 1);
}

int PlaySound(int handle, int mode, int from_start) {
    if (g_state.fast_forward) {
        // Only valid loops are remembered, to start when fast forward ends; one-shot sounds are
        // dropped.
        if (mode == kPlayLooping && fake::ValidSound(handle)) g_state.skipped_loops.insert(handle);
        return 0;
    }
    Record("PlaySound", "%d,%d,%d", handle, mode, from_start);
    return fake::ValidSound(handle) ? 0 : -1;
}

int StopSound(int handle) {
    if (g_state.fast_forward) {
        // A loop stopped during fast forward must not start when it ends.
        g_state.skipped_loops.erase(handle);
        return 0;
    }
    Record("StopSound", "%d", handle);
    return fake::ValidSound(handle) ? 0 : -1;
}

int ReadKeyboard(char keys[256]) {
    Record("ReadKeyboard");
    for (int k = 0; k < 256; ++k) keys[k] = g_state.input.keys[static_cast<std::size_t>(k)];
    // The filter works on the filled array in place, so the copy has to come first.
    CurrentInputFilter().Keyboard(keys);
    return 0;
}

int ReadMouseButtons() {
    Record("ReadMouseButtons");
    return CurrentInputFilter().MouseButtons(g_state.input.buttons);
}

int ReadMousePosition(int* x, int* y) {
    Record("ReadMousePosition");
    *x = g_state.input.mouse_x;
    *y = g_state.input.mouse_y;
    CurrentInputFilter().MousePosition(x, y);
    return 0;
}

int ElapsedMilliseconds() {
    Record("ElapsedMilliseconds");
    // Scripted readings are used up first and leave now_ms alone. After them the clock advances
    // behind each reading: from 100 with a step of 5, the answers are 100, then 105.
    if (!g_state.clock_readings.empty()) {
        const int reading = g_state.clock_readings.front();
        g_state.clock_readings.pop_front();
        return reading;
    }
    const int reading = g_state.now_ms;
    g_state.now_ms += g_state.config.ms_per_clock_read;
    return reading;
}

int WaitMilliseconds(int milliseconds) {
    if (g_state.fast_forward) return 0;
    Record("WaitMilliseconds", "%d", milliseconds);
    // No real waiting happens, and a negative wait cannot turn the clock back.
    if (milliseconds > 0) g_state.now_ms += milliseconds;
    return 0;
}

int RandomUpTo(int n) {
    Record("RandomUpTo", "%d", n);
    if (n < 0) return -1;  // the contract's answer, scripted values or not
    // Scripted values are returned as they stand, not limited to n; the seeded generator takes
    // over when they run out.
    if (!g_state.random_values.empty()) {
        const int value = g_state.random_values.front();
        g_state.random_values.pop_front();
        return value;
    }
    return random::UpTo(n);
}

}  // namespace platform
