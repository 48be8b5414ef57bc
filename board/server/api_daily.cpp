/*
 * Decides whether a submitted recording counts for a day's challenge, and serves the challenge's
 * seed and rankings. AdmitDaily runs before the run is stored: it takes the seed from the
 * recording's header, passes it to JudgeDaily with the day asked for, the frame count and the
 * current time, then either sets the day for the caller to store or writes the error itself. The
 * two GET handlers find today from the same clock.
 */
#include "server/api_daily.h"

#include <httplib.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "server/api_reply.h"
#include "server/daily.h"

namespace board {
namespace {

// Where the seed sits in a recording's header (docs/replay-format.md).
constexpr std::size_t kSeedAt = 11;

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The seed a recording's header carries, if it starts as a recording.
std::optional<std::uint32_t> SeedOf(const std::string& recording) {
    static constexpr char kMagic[] = "ORVRPLY\x1a";
    // The seed's four bytes end at offset 15, so anything shorter is turned away before it is
    // indexed. The comparison covers 8 bytes and leaves out the literal's closing NUL.
    if (recording.size() < kSeedAt + 4 || recording.compare(0, 8, kMagic, 8) != 0)
        return std::nullopt;
    std::uint32_t seed = 0;
    // Reads little-endian, highest byte first: bytes 01 02 00 00 give 0x0201, or 513. The cast to
    // uint8_t keeps a byte of 0x80 or more from sign-extending over the others.
    for (int k = 3; k >= 0; --k)
        seed =
            seed << 8 | static_cast<std::uint8_t>(recording[kSeedAt + static_cast<std::size_t>(k)]);
    return seed;
}

}  // namespace

bool AdmitDaily(const httplib::Request& req, const ApiSettings& settings, std::int64_t frames,
                std::int64_t& day, httplib::Response& res) {
    // Set before any return, so a run submitted without `daily` is stored with -1 and not a
    // leftover day.
    day = -1;
    if (!req.has_param("daily")) return true;
    if (!settings.daily) {
        Error(res, 404, "no_daily", "this board runs no daily challenge");
        return false;
    }
    const auto asked = ParseDay(req.get_param_value("daily"));
    if (!asked) {
        Error(res, 400, "bad_request", "daily is a day, YYYY-MM-DD");
        return false;
    }
    const auto seed = SeedOf(req.body);
    // A body without a readable seed is judged as a wrong seed, without asking JudgeDaily.
    const DailyVerdict verdict = seed ? JudgeDaily(*settings.daily, *asked, *seed, frames, NowMs())
                                      : DailyVerdict::kWrongSeed;
    const std::string text = DayText(*asked);
    switch (verdict) {
        case DailyVerdict::kTaken:
            day = *asked;
            return true;
        case DailyVerdict::kNotYet:
            Error(res, 400, "daily_not_yet", text + " has not begun");
            return false;
        case DailyVerdict::kWrongSeed:
            Error(res, 400, "daily_wrong_seed",
                  "this recording was not played from " + text +
                      "'s seed; submit it without daily for the all-time board");
            return false;
        case DailyVerdict::kClosed:
            Error(res, 403, "daily_closed",
                  text + "'s board is closed; submit it without daily for the all-time board");
            return false;
    }
    return false;
}

// Dereferences settings.daily unchecked: InstallApi registers this route only when it is set.
void GetDaily(ApiContext& api, const httplib::Request&, httplib::Response& res) {
    const std::int64_t now = NowMs();
    const std::int64_t day = DayOf(now);
    const std::int64_t ends = (day + 1) * kDayMs;
    const std::string text = DayText(day);
    // Adding 999 rounds the seconds up: 1500 ms left gives 2 and 1 ms gives 1, so a running day
    // does not show 0.
    Reply(res, 200,
          {{"day", text},
           {"seed", api.settings.daily->Seed(day)},
           {"seconds_left", (ends - now + 999) / 1000},
           {"ends_at", ends},
           {"top", "/api/daily/top?day=" + text}});
}

void GetDailyTop(ApiContext& api, const httplib::Request& req, httplib::Response& res) {
    // Read once, so the default day and the check for a future day agree even around midnight.
    const std::int64_t today = DayOf(NowMs());
    const auto day = req.has_param("day") ? ParseDay(req.get_param_value("day"))
                                          : std::optional<std::int64_t>(today);
    if (!day || *day > today) {
        Error(res, 400, "bad_request", "day is YYYY-MM-DD up to today");
        return;
    }
    const auto page = PageParams(req, res);
    if (!page) return;
    // One more than the page, to say whether another follows.
    ReplyRanking(res, {{"day", DayText(*day)}}, *page,
                 api.store.TopOfDay(*day, static_cast<int>(page->limit + 1),
                                    static_cast<int>(page->offset)));
}

}  // namespace board
