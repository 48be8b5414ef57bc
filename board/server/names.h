// Player names on the board: 1 to 16 characters of any script, kept and sent
// as text. A name is refused, not changed: what a player typed is what the
// board shows.
#pragma once

#include <string>

namespace board {

inline constexpr int kMaxNameCharacters = 16;

// Empty when `name` is a good name; else why not, one sentence. Valid UTF-8
// of 1 to 16 code points, at least one of them not a space, and none of the
// characters that are not text on a line: control characters, line and
// paragraph separators, the bidirectional overrides and isolates (which
// could turn the rest of a row around), and the noncharacters.
std::string CheckName(const std::string& name);

}  // namespace board
