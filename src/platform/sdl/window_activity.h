// Tracks, from SDL's events, whether the window has been closed and whether it
// is inactive (minimised or without input focus), which is when PumpMessages
// holds the game still.
#pragma once

#include <SDL_events.h>

namespace platform::sdl {

struct WindowActivity {
    bool closed = false;
    bool minimized = false;
    bool unfocused = false;

    // Takes one event into account; events of other kinds are ignored.
    void Apply(const SDL_Event& event) {
        if (event.type == SDL_QUIT) {
            closed = true;
            return;
        }
        if (event.type != SDL_WINDOWEVENT) return;
        switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                closed = true;
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                unfocused = true;
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                unfocused = false;
                break;
            // A browser tab out of sight is hidden rather than minimised.
            case SDL_WINDOWEVENT_MINIMIZED:
            case SDL_WINDOWEVENT_HIDDEN:
                minimized = true;
                break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_SHOWN:
                minimized = false;
                break;
            default:
                break;
        }
    }

    // True while the game is to wait: inactive and not closed. A window only
    // becomes inactive through an event, so one that starts without focus (as
    // under some window managers) never blocks the game.
    bool waiting() const { return !closed && (minimized || unfocused); }
};

}  // namespace platform::sdl
