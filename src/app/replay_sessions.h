// The three ways to run the game around a replay file, chosen by the entry
// point from its options: record a session, watch one again, verify one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "app/with_thousands.h"

namespace orvenhal {

class SceneWatcher;

// Plays as usual and writes every frame's input to `path` as it goes; when a
// scene ends, the file holds every frame up to it. A line on `err` when the
// file could not be written. Returns 0. `watcher`, if any, looks on at the
// scene loop, after the file has taken the frame. With `seed`, the random
// numbers start from it (a score board's daily challenge) instead of the
// clock, and the file carries it as any recording carries its seed.
int RunRecording(const std::string& path, std::FILE* err, SceneWatcher* watcher = nullptr,
                 std::optional<std::uint32_t> seed = std::nullopt);

// Plays `path` back in the window, with its sounds, at 60 frames a second;
// the live keyboard and mouse are ignored, closing the window still ends it.
// A file that cannot be played: one line on `err` and no window. Returns 0.
// With `from_game` above 1, the games before it are played through at once,
// unseen and unheard, and the replay shows from the title screen before that
// game, as it was played (its music starts with the game); a recording that
// ends first shows nothing and says so on `err`. `frames_per_second` is the
// pace of what is shown (0: as fast as it runs, for tests).
int RunReplay(const std::string& path, std::FILE* err, int from_game = 1,
              int frames_per_second = 60);

// Re-simulates `path` with no window and no sound, as fast as it runs, and
// prints a line per finished game and a final line on `out`; what is wrong
// with the file goes on `err`, one line. Returns 0 when the file is valid (a
// recording that was interrupted is valid up to its last whole frame), else 1.
int RunVerify(const std::string& path, std::FILE* out, std::FILE* err);

}  // namespace orvenhal
