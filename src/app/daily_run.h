// `orvenhal --daily --name NAME [--board URL]`: the score board's daily
// challenge on the desktop. The day's seed comes from the board, the
// session is played from it and recorded, and when the window closes the
// recording is submitted for the day's board. The game itself links no
// HTTP client: the submitting helper program (orvenhal-submit) asks the
// board and submits (daily_helper.h).
#pragma once

#include <cstdio>
#include <string>

namespace orvenhal {

// Returns the submission's status (0: verified), or 1 when the board gives
// no challenge (nothing is played then) or no game was finished.
int RunDaily(const std::string& name, const std::string& board_url, std::FILE* out, std::FILE* err);

}  // namespace orvenhal
