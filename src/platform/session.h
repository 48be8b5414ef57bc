// What the entry point may set up around the game before the scene loop
// starts: where the input the game reads comes from (live, recorded as it is
// played, or played back from a recording), and whether the platform opens a
// window at all. The game itself never includes this; it sees only platform.h.
#pragma once

#include <cstdint>

namespace platform {

// Stands between a backend's live input and the game. A backend passes every
// value it is about to hand the game through the current filter, which may
// note it (recording) or replace it (playback). The defaults pass it on.
class InputFilter {
public:
    virtual ~InputFilter() = default;

    // Called by PumpMessages once per call, last, with whether the window is
    // still open (true also before InitPlatform). Returns whether the frame
    // goes ahead; false makes PumpMessages report the window closed.
    virtual bool BeginFrame(bool window_open) { return window_open; }
    // Called by InitPlatform with the seed it drew from the clock; returns the
    // seed the random generator takes.
    virtual std::uint32_t Seed(std::uint32_t live) { return live; }
    // Called by ReadKeyboard with the 256 live entries, which it may change.
    virtual void Keyboard(char /*keys*/[256]) {}
    // Called by ReadMouseButtons with the live bits; returns the game's.
    virtual int MouseButtons(int live) { return live; }
    // Called by ReadMousePosition with the live cursor, which it may change.
    virtual void MousePosition(int* /*x*/, int* /*y*/) {}
};

// Called by the entry point before the scene loop; the filter must outlive
// it. nullptr goes back to the live input as it is.
void SetInputFilter(InputFilter* filter);
// The filter in force; for backends, at each of the calls above.
InputFilter& CurrentInputFilter();

// Called by the entry point before InitPlatform. true: InitPlatform opens no
// window and no sound device, drawing and sound do nothing, and the clock
// moves only when waited on, so frames run as fast as the CPU allows (for
// re-simulating a recorded session). Each backend defines it.
void SetHeadless(bool headless);

// Called by the entry point before the scene loop and between its frames.
// true: the frames that follow are played through unseen and unheard (a
// replay skipping to a later game): nothing is drawn or presented, no sound
// starts and no wait waits, while the game runs as usual. A sound played
// looping meanwhile and not stopped since (the music) starts from its
// beginning when it is set back to false, so what follows sounds as played.
// Each backend defines it.
void SetFastForward(bool fast_forward);

}  // namespace platform
