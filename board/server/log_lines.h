// The board's log on standard error, written by a thread of its own: a slow
// reader of the log (a full pipe, a busy journal) never holds a request or a
// verifier. Past kMaxWaitingLines waiting, lines are dropped and counted,
// and the count is logged once the writer catches up.
#pragma once

#include <string>

namespace board {

// Queues `line` (without its line end) for standard error.
void LogLine(std::string line);

}  // namespace board
