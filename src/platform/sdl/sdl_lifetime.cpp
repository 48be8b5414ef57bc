// The SDL backend's lifetime and window: starting and stopping the platform,
// the 640 x 480 window and its renderer, and the event pump that holds the
// game still while the window is inactive. The settings given before start-up
// are in sdl_settings.cpp, the screen and its refresh schedule in
// sdl_screen.cpp, a scripted run's controls in platform/scripted_run.h.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/random.h"
#include "platform/scripted_run.h"
#include "platform/session.h"
#include "platform/sdl/data_root.h"
#include "platform/sdl/instance_guard.h"
#include "platform/sdl/os_parts.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/device_keys.h"
#include "platform/sdl/gamepad.h"
#include "platform/sdl/sdl_state.h"
#include "platform/sdl/text_encoding.h"
#include "platform/sdl/wait.h"

namespace platform {
namespace {

using sdl::g_settings;
using sdl::g_state;

constexpr Uint32 kInactivePollMs = 100;  // how often a waiting PumpMessages looks at the window

}  // namespace

int InitPlatform() {
    if (g_state.window != nullptr || g_state.headless) return 0;  // already running
    if (g_settings.headless) {
        // Nothing to open, and nothing a second copy could disturb.
        g_state.headless = true;
        random::Seed(CurrentInputFilter().Seed(static_cast<std::uint32_t>(ElapsedMilliseconds())));
        g_state.scripted_run = ScriptedRun::FromEnvironment();
        return 0;
    }
    if (g_state.guard.Acquire(g_settings.caption) == sdl::InstanceGuard::Result::kHeldElsewhere) {
        return -1;
    }

    // SDL turns SIGINT and SIGTERM into SDL_QUIT unless told otherwise.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "0");
    // On a high-DPI desktop the window is 640 x 480 desktop units, drawn in
    // real pixels: on Windows that takes per-monitor DPI awareness with window
    // sizes in units (other systems ignore these two hints).
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_SCALING, "1");
    // SDL stops batching draw calls when a renderer is named in
    // SDL_RENDER_DRIVER; the game never draws behind SDL's back, and batching
    // saves about 0.8 ms of a frame of 20,000 fragments on the software renderer.
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    g_state.sdl_started = true;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "orvenhal: cannot open a window: %s\n", SDL_GetError());
        ShutdownPlatform();
        return -1;
    }
    // With no display to reach, SDL falls back to a driver whose windows nobody
    // can see; the game would run on unseen. Named in SDL_VIDEODRIVER, such a
    // driver is what was asked for (headless tests).
    const char* driver = SDL_GetCurrentVideoDriver();
    if (SDL_GetHint(SDL_HINT_VIDEODRIVER) == nullptr && driver != nullptr &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        std::fprintf(stderr,
                     "orvenhal: cannot open a window: no display found (is DISPLAY or "
                     "WAYLAND_DISPLAY set?)\n");
        ShutdownPlatform();
        return -1;
    }

    // The font is looked up and opened while the window opens and the pictures
    // and sounds load; the first text drawn waits for it. Not before SDL_Init,
    // which may fork a helper process (D-Bus's autolaunch under X11) that must
    // not copy a thread at work.
    sdl::StartOpeningText();
    const std::string title =
        sdl::Cp932ToUtf8(g_settings.caption.data(), g_settings.caption.size());
    const Uint32 window_flags = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                (g_settings.windowed ? 0u : Uint32{SDL_WINDOW_FULLSCREEN_DESKTOP});
    g_state.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      kScreenWidth, kScreenHeight, window_flags);
    if (g_state.window != nullptr) g_state.renderer = sdl::CreateWindowRenderer(g_state.window);
    if (g_state.renderer == nullptr) {
        std::fprintf(stderr, "orvenhal: cannot open a window: %s\n", SDL_GetError());
        ShutdownPlatform();
        return -1;
    }
    sdl::OpenPictureOutput(g_state.output, g_state.window, g_state.renderer);
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(g_state.renderer, &info) == 0) {
        g_state.max_texture_width = info.max_texture_width;
    }
    SDL_ShowCursor(SDL_ENABLE);

    g_state.data_root = sdl::FindDataRoot();
    g_state.image_started = true;
    IMG_Init(IMG_INIT_JPG);  // PNGs are decoded without SDL2_image
    sdl::OpenGamepads();     // before the sound device's thread starts SDL's audio beside it
    sdl::OpenAudio();

    random::Seed(CurrentInputFilter().Seed(static_cast<std::uint32_t>(ElapsedMilliseconds())));
    g_state.scripted_run = ScriptedRun::FromEnvironment();
    sdl::StartRefreshSchedule();
    return 0;
}

int ShutdownPlatform() {
    sdl::SettleText();
    for (sdl::CachedText& entry : g_state.text_cache) SDL_DestroyTexture(entry.texture);
    for (sdl::Texture& texture : g_state.textures) SDL_DestroyTexture(texture.texture);
    sdl::ClosePictureOutput(g_state.output);
    sdl::CloseAudio();
    sdl::CloseGamepads();
    if (g_state.font != nullptr) TTF_CloseFont(g_state.font);
    if (g_state.ttf_started) TTF_Quit();
    if (g_state.image_started) IMG_Quit();
    if (g_state.renderer != nullptr) sdl::DestroyWindowRenderer(g_state.renderer);
    if (g_state.window != nullptr) SDL_DestroyWindow(g_state.window);
    if (g_state.sdl_started) {
        // A sound device that never finished opening keeps SDL's audio under it.
        if (sdl::AudioLeftOpening()) {
            SDL_QuitSubSystem(SDL_INIT_EVERYTHING & ~Uint32{SDL_INIT_AUDIO});
        } else {
            SDL_Quit();
        }
    }
    sdl::ReleaseDeviceKeys();
    // Back to the state before InitPlatform; this also gives up the guard.
    g_state = {};
    return 0;
}

int PumpMessages() {
    // The input filter has the last word on every frame (a replay ends where
    // its recording ends).
    platform::InputFilter& filter = CurrentInputFilter();
    if (g_state.window == nullptr) {
        return filter.BeginFrame(!g_state.scripted_run.Finished()) ? 0 : -1;
    }
    sdl::WindowActivity& activity = g_state.activity;
    SDL_Event event;
    while (SDL_PollEvent(&event)) sdl::HandleEvent(event);
    if (g_state.scripted_run.Finished()) activity.closed = true;
    if (activity.waiting()) {
        // Hold the game still, sound paused, until the window is active again or
        // the program is to end. SDL_WaitEventTimeout sleeps between events.
        sdl::PauseAudio();
        while (activity.waiting()) {
            if (SDL_WaitEventTimeout(&event, kInactivePollMs)) {
                sdl::HandleEvent(event);
                continue;
            }
            // No event for a while: trust the window's own flags in case an event
            // that would have woken us was missed.
            const Uint32 flags = SDL_GetWindowFlags(g_state.window);
            if ((flags & SDL_WINDOW_INPUT_FOCUS) != 0 &&
                (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) == 0) {
                activity.minimized = activity.unfocused = false;
            }
        }
        sdl::ResumeAudio();
        g_state.next_present = 0;  // the refresh schedule starts again
    }
    if (!activity.closed) {
        sdl::StepGamepads();
        sdl::StepAudio();
    }
    return filter.BeginFrame(!activity.closed) ? 0 : -1;
}

}  // namespace platform

namespace platform::sdl {

SDL_Window* CurrentWindow() {
    return g_state.window;
}
SDL_Renderer* CurrentRenderer() {
    return g_state.renderer;
}

}  // namespace platform::sdl
