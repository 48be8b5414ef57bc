// The version of the game's rules, written into every replay. A replay plays
// back only under the rules it was recorded with, so raise this whenever a
// change to the game would make the same input play out differently (motion,
// reach, spawning, the random draws, the order of frames or of input reads).
#pragma once

namespace orvenhal {

inline constexpr int kRulesVersion = 1;

}  // namespace orvenhal
