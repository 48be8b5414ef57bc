// What --daily asks of the submitting helper (orvenhal-submit), run as a
// program of its own: each system's way of running it is a file of its own
// (linux/daily_helper.cpp; elsewhere there is none to run).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace orvenhal {

// `orvenhal-submit --daily-seed URL`: the day (YYYY-MM-DD) and its seed.
// false, with the helper's own line of why on `err`, when it gives none.
bool FetchDailyChallenge(const std::string& board_url, std::string& day, std::uint32_t& seed,
                         std::FILE* err);

// `orvenhal-submit FILE NAME URL DAY` in this process's place (its output and
// status are the program's); returns 1 with a line on `err` only when it
// cannot be run.
int SubmitDaily(const std::string& path, const std::string& name, const std::string& board_url,
                const std::string& day, std::FILE* out, std::FILE* err);

}  // namespace orvenhal
