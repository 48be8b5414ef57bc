// Plays a recording through with the game's own rules, headless, and says
// which games it holds and what each scored. Runs once per process: the game
// keeps its state in globals, so the board starts a fresh verifier per run.
#pragma once

#include <cstdint>
#include <vector>

#include "common/verdict.h"

namespace board {

// `max_frames`: a longer recording is refused (too_long) at that frame.
Verdict VerifyRecording(std::vector<std::uint8_t> bytes, std::uint64_t max_frames);

}  // namespace board
