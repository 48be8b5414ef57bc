// The HTTP client of orvenhal-submit, the program `orvenhal --submit` runs:
// the only part of the game's programs that reaches a network, and only when
// asked to.
#pragma once

#include <cstdio>
#include <string>

namespace orvenhal {

// Sends `path` under `name` to the board at `board_url`, waits for its
// verification and prints the verified games on `out`, or why it was
// refused (or could not be sent) on `err`. 0 when verified, else 1.
int SubmitRecording(const std::string& path, const std::string& name, const std::string& board_url,
                    std::FILE* out, std::FILE* err);

}  // namespace orvenhal
