// What orvenhal-submit does for `orvenhal --daily`: asks the board for the
// day's challenge, and submits a daily game for the day's board.
#pragma once

#include <cstdio>
#include <string>

namespace orvenhal {

// Prints "YYYY-MM-DD SEED" (the board's GET /api/daily) on `out`; 0, or 1
// with why on `err`.
int PrintDailySeed(const std::string& board_url, std::FILE* out, std::FILE* err);

// SubmitRecording, for the day `daily_day` names (YYYY-MM-DD) when not empty.
int SubmitRecordingFor(const std::string& path, const std::string& name,
                       const std::string& board_url, const std::string& daily_day, std::FILE* out,
                       std::FILE* err);

}  // namespace orvenhal
