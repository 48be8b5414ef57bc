// The platform layer: everything the game needs from the machine (window,
// drawing, text, sound, input, clock, random numbers) as free functions over
// plain values. The game includes only this header; a backend is chosen when
// linking (the SDL2 one for the real program, a scripted fake for tests).
//
// Conventions: operations return 0 on success and -1 on failure unless they
// return a value. Graphic and sound handles are non-negative ints owned by the
// platform; -1 means "none", and any operation given -1 or another invalid
// handle does nothing and returns -1. Texts are byte strings in code page 932
// (Shift-JIS); lengths count bytes. Coordinates are client-area pixels of the
// 640 x 480 window, origin top-left, y downward.
#pragma once

namespace platform {

// The window's client area, which the game's whole picture fills, in pixels.
inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;

// --- Lifetime -------------------------------------------------------------

// Opens the 640 x 480 window and starts drawing, sound, input, the clock and
// the random generator (seeded once from ElapsedMilliseconds). Returns -1,
// having opened nothing, when no window can be made or when another copy of
// the program with the same caption is already running.
int InitPlatform();
// Closes the window and frees every handle. Harmless before InitPlatform,
// after a failed one, and when called twice.
int ShutdownPlatform();
// Dispatches waiting window events once per frame. Returns -1 from the moment
// the window has been closed, else 0 (also 0 before any window exists). While
// the window is minimised or unfocused it blocks, with sound paused, until it
// is active again or the program is to end.
int PumpMessages();

// --- Settings, taken before InitPlatform ----------------------------------

// Stores the caption that InitPlatform gives the window.
int SetWindowTitle(const char* caption);
// true: a desktop window; false: full screen.
int ChangeWindowMode(bool windowed);
// 1 turns the platform's log file on, 0 off. The layer writes no file either way.
int EnableLogFile(int on);
// kBackBuffer directs all drawing to the back buffer, shown by PresentScreen.
inline constexpr int kBackBuffer = -2;
int SelectBackBuffer(int screen);

// --- Images ----------------------------------------------------------------

// Loads an image file whole. Returns its graphic handle, or -1 when the file
// cannot be read or decoded.
int LoadImageFile(const char* path, int flags);
// Loads an image and cuts it into `total` cells of cell_width x cell_height,
// `across` per row, row by row from the top-left, writing one handle per cell
// into `handles`. A cell reaching past the right or bottom edge is cut short
// there. Fails (-1, every entry set to -1) when the file cannot be read or a
// cell's top-left corner lies outside the image.
int LoadImageStrip(const char* path, int total, int across, int down, int cell_width,
                   int cell_height, int* handles, int flags);
// Writes the graphic's size in pixels; -1 for an invalid handle.
int GetImageSize(int handle, int* width, int* height);

// --- Drawing ---------------------------------------------------------------

// Fills the draw target with black.
int ClearScreen();
// Shows the back buffer and waits for the display's next refresh (about
// 1/60 s where the display cannot tell).
int PresentScreen();
// Draws a graphic unscaled with its top-left corner at (x, y); transparent
// non-zero honours the image's alpha.
int DrawImage(int x, int y, int handle, int transparent);
// Draws a graphic centred on (x, y), scaled, rotated by `angle` radians
// clockwise, mirrored left to right when `mirrored` is non-zero.
int DrawImageCentered(int x, int y, double scale, double angle, int handle, int transparent,
                      int mirrored);

// --- Text, in the default font: fixed-pitch Japanese Gothic, 16-pixel lines --

// Draws a code page 932 string with its top-left corner at (x, y). The edge
// colour is unused by the default font. -1 when no font is available.
int DrawText(int x, int y, const char* text, unsigned int color, unsigned int edge_color);
// Formats printf-style into a 2048-byte buffer (longer output is cut) and
// draws it as DrawText does.
int DrawTextFormatted(int x, int y, unsigned int color, const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;
// Pixel width of the first `length` bytes of `text` (whole characters only;
// a text that ends sooner is measured to its end); `vertical` must be 0.
// -1 when no font is available or for vertical text.
int TextWidth(const char* text, int length, int vertical);
// Packs 0..255 red, green, blue into a colour value. Pure: answers before
// InitPlatform too.
unsigned int MakeColor(int red, int green, int blue);

// --- Sound -----------------------------------------------------------------

// Decodes a sound file whole into memory, with `buffers` playback buffers so
// that up to that many plays overlap. Returns its handle, or -1.
int LoadSound(const char* path, int buffers, int unused);
// Starts the handle's next playback buffer in turn, in the background:
// kPlayOnce or kPlayLooping; any other mode is refused (-1). from_start
// non-zero restarts that buffer; 0 lets the handle's latest play go on if it
// is still playing, and starts the next buffer otherwise.
inline constexpr int kPlayOnce = 1;
inline constexpr int kPlayLooping = 3;
int PlaySound(int handle, int mode, int from_start);
// Stops every buffer of the handle.
int StopSound(int handle);

// --- Input -----------------------------------------------------------------

// Fills all 256 entries, indexed by DirectInput key code: 1 down, 0 up.
int ReadKeyboard(char keys[256]);
// The DirectInput key codes the game and the backends name: the movement
// keys, and Enter for full screen's Alt+Enter.
inline constexpr int kKeyW = 0x11, kKeyA = 0x1E, kKeyS = 0x1F, kKeyD = 0x20;
inline constexpr int kKeyUp = 0xC8, kKeyLeft = 0xCB, kKeyRight = 0xCD, kKeyDown = 0xD0;
inline constexpr int kKeyEnter = 0x1C, kKeyKeypadEnter = 0x9C;
// Button bits: 1 left, 2 right, 4 middle. A button pressed and released again
// since the last call (a click shorter than a frame) is reported down once. A
// press made while the window was inactive (the click that brings it back) is
// not reported, not even as held, until the button has been released.
int ReadMouseButtons();
// Cursor position in client-area pixels.
int ReadMousePosition(int* x, int* y);

// --- Time and chance -------------------------------------------------------

// Milliseconds since an arbitrary start, masked to 31 bits.
int ElapsedMilliseconds();
// Waits at least `milliseconds`, dispatching window events while more than
// 4 ms remain and spinning on the clock for the rest.
int WaitMilliseconds(int milliseconds);
// Uniform integer from 0 to n inclusive: the high 32 bits of an MT19937 draw
// times n + 1. -1 for a negative n.
int RandomUpTo(int n);

}  // namespace platform
