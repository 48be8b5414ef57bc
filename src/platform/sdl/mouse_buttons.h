// The mouse buttons as ReadMouseButtons reports them: held buttons, and
// presses shorter than a frame, less any press made while the window was
// inactive. Such a press is the one that gives the window back (clicking
// into it), not a click on the game, and it stays unreported until released.
#pragma once

namespace platform::sdl {

struct MouseButtons {
    int clicked = 0;  // button bits pressed since the last Read
    int ignored = 0;  // button bits pressed while inactive and not released since

    // Called for each button press event, in order with the window's activity
    // events; `inactive`: the window was minimised or without focus then.
    void Press(int bit, bool inactive) {
        if (inactive) {
            ignored |= bit;
        } else {
            clicked |= bit;
            ignored &= ~bit;
        }
    }

    // Called for each button release event.
    void Release(int bit) { ignored &= ~bit; }

    // Called once a frame by ReadMouseButtons with the bits held now; returns
    // what the game sees and starts the next frame's clicks.
    int Read(int held) {
        ignored &= held;  // a release that came to no event (outside the window) ends it too
        const int bits = (held & ~ignored) | clicked;
        clicked = 0;
        return bits;
    }
};

}  // namespace platform::sdl
