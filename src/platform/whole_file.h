// Reading a whole file into memory: pictures, sounds and replays alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Largest file read whole, in bytes: far above any picture, sound or replay
// the game reads (a day of play records a few tens of MiB), and well inside
// the int that SDL's memory streams count in.
inline constexpr std::size_t kMaxWholeFileBytes = std::size_t{256} << 20;

// Reads the whole of `path` into `bytes` (replacing what it held). false, with
// one line of why in `error`, when it is missing, not a regular file (a named
// pipe or a device would block or never end), unreadable or larger than
// kMaxWholeFileBytes.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace platform
