// What the fuzz targets share: a headless platform started once, and each
// input written to a file, since the platform loads images and sounds by path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Starts the platform on SDL's dummy video and audio drivers, under a caption
// of this process's own (so that fuzzers running side by side do not take one
// another for a second copy of the game). Aborts when it cannot start.
void StartPlatform();
// Shuts the platform down and starts it again: the platform frees handles only
// at shutdown, so a long run does this every so often to keep memory bounded.
void RestartPlatform();
// Writes `data` to a file named `name` in this process's scratch folder and
// returns its path.
const std::string& WriteInput(const std::uint8_t* data, std::size_t size, const char* name);

}  // namespace fuzz
