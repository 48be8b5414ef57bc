// The SDL backend's state, shared by its per-subsystem files (lifetime and
// window, settings, screen, images, text, sound, input, time). Everything
// runs on the game's one thread. ShutdownPlatform puts the whole State back
// to its defaults at once, so the platform can start again; Settings outlive
// it.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/scripted_run.h"
#include "platform/sdl/fullscreen_keys.h"
#include "platform/sdl/instance_guard.h"
#include "platform/sdl/mouse_buttons.h"
#include "platform/sdl/picture_output.h"
#include "platform/sdl/window_activity.h"

namespace platform::sdl {

constexpr int kLineHeight = 16;  // pixels per line of the default font

// Settings given before InitPlatform; they outlive ShutdownPlatform.
struct Settings {
    std::string caption;
    bool windowed = true;
    int log_file = 0;  // kept only: the layer writes no file
    // SetHeadless: no window and no sound, a clock that moves only when waited
    // on (re-simulating a recorded session as fast as it runs).
    bool headless = false;
    // SetFastForward: the frames go by unseen and unheard (a replay skipping
    // to a later game).
    bool fast_forward = false;
};

struct Texture {
    SDL_Texture* texture = nullptr;
    SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
};

// A graphic handle: a texture and the part of it that is this graphic (cells
// of a strip share their texture).
struct Graphic {
    int texture = 0;
    SDL_Rect source{};
};

struct CachedText {
    std::string bytes;  // code page 932, one line
    unsigned int color = 0;
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
    std::uint64_t last_used = 0;
};

struct State {
    bool sdl_started = false;
    bool image_started = false;
    bool ttf_started = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    int max_texture_width = 0;  // 0: no limit
    TTF_Font* font = nullptr;
    int line_height = kLineHeight;
    int text_shift = 0;  // pixels a rendered line is moved up to fit its ink in the line
    std::vector<Texture> textures;
    std::vector<Graphic> graphics;
    std::vector<CachedText> text_cache;
    std::uint64_t text_clock = 0;
    WindowActivity activity;
    MouseButtons buttons;
    PictureOutput output;            // the 640 x 480 frame and where it is shown
    FullscreenKeys fullscreen_keys;  // F11 and Alt+Enter
    Uint64 next_present = 0;         // performance counter when the next refresh is due; 0: not yet
    Uint64 present_period = 0;       // performance counter ticks per display refresh
    InstanceGuard guard;
    // The folder the game's relative resource paths are read from, chosen by
    // InitPlatform (data_root.h); "" for the current directory.
    std::string data_root;
    // The frames a scripted run presents, and where it stops or holds; taken
    // from the environment by InitPlatform.
    ScriptedRun scripted_run;
    bool headless = false;      // started headless: nothing opened
    int headless_clock_ms = 0;  // the headless clock, moved only by WaitMilliseconds
    long skipped_frames = 0;    // frames fast-forwarded through since the last one shown
};

inline Settings g_settings;
inline State g_state;

// --- Between the subsystem files -----------------------------------------------

// Text (sdl_text.cpp): InitPlatform begins starting SDL2_ttf and opening the
// default font away from the game's thread; the first use of text waits for
// it to finish. Without a font, text is off and InitPlatform still succeeds.
// ShutdownPlatform first settles an opening still under way, so that it
// closes what was opened.
void StartOpeningText();
void SettleText();

// Sound (sdl_sound.cpp, over sound_device.h): the audio device is opened
// away from the game's thread once the first frame is up (SoundAfterFrame),
// or when a sound needs it before; until it is open the game runs silently.
// CloseAudio frees every sound; PumpMessages pauses and resumes all sound while the game
// is held still, hands it every event (a device lost or added) and lets it
// take up a device that has opened once a frame.
void OpenAudio();
void CloseAudio();
void PauseAudio();
void ResumeAudio();
void HandleAudioEvent(const SDL_Event& event);
void StepAudio();
// True after CloseAudio left an opening of the device that never came back
// (a sound server that does not answer) to itself: SDL's audio must then be
// left standing under it.
bool AudioLeftOpening();
// PresentScreen, once a frame is up: begins opening the sound device, and the
// decodings that wait for a frame.
void SoundAfterFrame();
// SetFastForward, as the skip ends: the sounds played looping during it, and
// not stopped since, start from their beginning.
void SoundAfterSkip();

// Input (sdl_input.cpp): PumpMessages hands it every event it takes from the
// queue.
void HandleEvent(const SDL_Event& event);

// Screen (sdl_screen.cpp): InitPlatform starts the refresh schedule that
// PresentScreen keeps to, at the window's display's rate; PumpMessages starts
// it again (next_present = 0) after holding the game still.
void StartRefreshSchedule();

// True while SetFastForward holds: drawing, presenting, sound and waits do nothing.
inline bool Skipping() {
    return g_settings.fast_forward;
}

}  // namespace platform::sdl
