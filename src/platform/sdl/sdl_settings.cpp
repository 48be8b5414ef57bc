// The SDL backend's settings, given before InitPlatform or while it runs: the
// window's caption and mode, the log file switch, the drawing target, and the
// headless and fast-forward switches of session.h. They outlive ShutdownPlatform.
#include <SDL.h>

#include "platform/platform.h"
#include "platform/session.h"
#include "platform/sdl/sdl_state.h"
#include "platform/sdl/text_encoding.h"

namespace platform {

using sdl::g_settings;
using sdl::g_state;

void SetHeadless(bool headless) {
    g_settings.headless = headless;
}

void SetFastForward(bool fast_forward) {
    if (g_settings.fast_forward == fast_forward) return;
    g_settings.fast_forward = fast_forward;
    if (fast_forward) return;
    // What follows is shown on the display's schedule from now, with the music.
    sdl::StartRefreshSchedule();
    g_state.skipped_frames = 0;
    sdl::SoundAfterSkip();
}

int SetWindowTitle(const char* caption) {
    if (caption == nullptr) return -1;
    g_settings.caption = caption;
    if (g_state.window != nullptr) {
        SDL_SetWindowTitle(
            g_state.window,
            sdl::Cp932ToUtf8(g_settings.caption.data(), g_settings.caption.size()).c_str());
    }
    return 0;
}

int ChangeWindowMode(bool windowed) {
    g_settings.windowed = windowed;
    if (g_state.window != nullptr) {
        return SDL_SetWindowFullscreen(g_state.window,
                                       windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) == 0
                   ? 0
                   : -1;
    }
    return 0;
}

int EnableLogFile(int on) {
    g_settings.log_file = on;
    return 0;
}

int SelectBackBuffer(int screen) {
    // The renderer always draws to the back buffer; that is the only target.
    return screen == -2 ? 0 : -1;
}

}  // namespace platform
