// Player names on the board: 1 to 16 characters of any script, kept and sent
// as text. A name is refused, not changed: what a player typed is what the
// board shows.
#pragma once

#include <string>

namespace board {

inline constexpr int kMaxNameCharacters = 16;

// Empty when `name` is a good name; else why not, one sentence. Valid UTF-8
// of 1 to 16 code points, at least one of them shown as more than space, and
// only characters that are drawn as themselves: no control, format (the
// bidirectional overrides among them, which could turn a row around) or
// private-use characters, no unassigned code points or noncharacters, no
// line or paragraph separators, and none that Unicode says to ignore
// (fillers, joiners, variation selectors).
std::string CheckName(const std::string& name);

}  // namespace board
