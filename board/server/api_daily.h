// The daily challenge's part of the HTTP interface (docs/board-api.md):
// GET /api/daily, GET /api/daily/top, and what POST /api/runs does with a
// `daily` parameter.
#pragma once

#include <cstdint>
#include <string>

#include "server/api.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace board {

// GET /api/daily: the day, its seed, the time left. Only where the board
// has a daily secret (settings.daily).
void GetDaily(ApiContext& api, const httplib::Request& req, httplib::Response& res);
// GET /api/daily/top?day=YYYY-MM-DD&limit=N&offset=N: that day's board.
void GetDailyTop(ApiContext& api, const httplib::Request& req, httplib::Response& res);

// For a submission: without a `daily` parameter, `day` is -1 and it goes
// on. With one, the run goes on that day's board if its recording carries
// the day's seed and it arrives in time (JudgeDaily); else the submission
// is answered with the refusal on `res` and false is returned (no run is
// made). `frames` is the recording's length as counted on arrival.
bool AdmitDaily(const httplib::Request& req, const ApiSettings& settings, std::int64_t frames,
                std::int64_t& day, httplib::Response& res);

}  // namespace board
