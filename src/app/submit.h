// `orvenhal --submit FILE --name NAME [--board URL]`: sends a recording to a
// score board and prints what the board made of it. The game holds no HTTP
// client: on Linux it runs orvenhal-submit (built with the board) in its
// place; elsewhere it says it cannot.
#pragma once

#include <cstdio>
#include <string>

namespace orvenhal {

// The board asked when none is given.
inline constexpr const char* kDefaultBoard = "http://127.0.0.1:8080";

// Has `path` sent under `name` to the board at `board_url`: prints the
// verified games on `out`, or why it was refused (or could not be sent) on
// `err`. 0 when verified, else 1.
int RunSubmit(const std::string& path, const std::string& name, const std::string& board_url,
              std::FILE* out, std::FILE* err);

}  // namespace orvenhal
