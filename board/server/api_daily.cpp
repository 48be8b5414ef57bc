#include "server/api_daily.h"

#include <httplib.h>

#include <charconv>
#include <cstdio>
#include <chrono>
#include <nlohmann/json.hpp>

#include "server/daily.h"

namespace board {
namespace {

using nlohmann::json;

constexpr std::int64_t kDefaultPage = 20;
constexpr std::int64_t kMaxPage = 100;
constexpr std::int64_t kMaxOffset = 100000;
// Where the seed sits in a recording's header (docs/replay-format.md).
constexpr std::size_t kSeedAt = 11;

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void Reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace),
                    "application/json; charset=utf-8");
}

void Error(httplib::Response& res, int status, const std::string& code,
           const std::string& message) {
    Reply(res, status, {{"error", code}, {"message", message}});
}

std::optional<std::int64_t> Number(const std::string& text, std::int64_t low, std::int64_t high) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

// The seed a recording's header carries, if it starts as a recording.
std::optional<std::uint32_t> SeedOf(const std::string& recording) {
    static constexpr char kMagic[] = "ORVRPLY\x1a";
    if (recording.size() < kSeedAt + 4 || recording.compare(0, 8, kMagic, 8) != 0)
        return std::nullopt;
    std::uint32_t seed = 0;
    for (int k = 3; k >= 0; --k)
        seed =
            seed << 8 | static_cast<std::uint8_t>(recording[kSeedAt + static_cast<std::size_t>(k)]);
    return seed;
}

}  // namespace

bool AdmitDaily(const httplib::Request& req, const ApiSettings& settings, std::int64_t frames,
                std::int64_t& day, httplib::Response& res) {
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

void InstallDailyApi(httplib::Server& server, Store& store, const ApiSettings& settings) {
    if (!settings.daily) return;
    const DailySeeds& seeds = *settings.daily;

    server.Get("/api/daily", [&seeds](const httplib::Request&, httplib::Response& res) {
        const std::int64_t now = NowMs();
        const std::int64_t day = DayOf(now);
        const std::int64_t ends = (day + 1) * kDayMs;
        const std::string text = DayText(day);
        Reply(res, 200,
              {{"day", text},
               {"seed", seeds.Seed(day)},
               {"seconds_left", (ends - now + 999) / 1000},
               {"ends_at", ends},
               {"top", "/api/daily/top?day=" + text}});
    });

    server.Get("/api/daily/top", [&store](const httplib::Request& req, httplib::Response& res) {
        const std::int64_t today = DayOf(NowMs());
        const auto day = req.has_param("day") ? ParseDay(req.get_param_value("day"))
                                              : std::optional<std::int64_t>(today);
        const auto limit = req.has_param("limit")
                               ? Number(req.get_param_value("limit"), 1, kMaxPage)
                               : std::optional<std::int64_t>(kDefaultPage);
        const auto offset = req.has_param("offset")
                                ? Number(req.get_param_value("offset"), 0, kMaxOffset)
                                : std::optional<std::int64_t>(0);
        if (!day || *day > today || !limit || !offset) {
            Error(res, 400, "bad_request",
                  "day is YYYY-MM-DD up to today, limit 1 to 100, offset 0 to 100000");
            return;
        }
        try {
            // One more than the page, to say whether another follows.
            auto entries =
                store.TopOfDay(*day, static_cast<int>(*limit + 1), static_cast<int>(*offset));
            const bool more = entries.size() > static_cast<std::size_t>(*limit);
            if (more) entries.pop_back();
            json rows = json::array();
            std::int64_t rank = *offset;
            for (const TopEntry& e : entries) {
                rows.push_back({{"rank", ++rank},
                                {"name", e.name},
                                {"score", e.score},
                                {"frames", e.frames},
                                {"run", e.run},
                                {"game", e.game},
                                {"submitted_at", e.submitted_at_ms}});
            }
            Reply(res, 200,
                  {{"day", DayText(*day)},
                   {"offset", *offset},
                   {"limit", *limit},
                   {"more", more},
                   {"entries", rows}});
        } catch (const StoreUnavailable&) {
            res.set_header("Retry-After", "1");
            Error(res, 503, "unavailable", "the board's database is out of reach for the moment");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "orvenhal-board: GET /api/daily/top: %s\n", e.what());
            Error(res, 500, "internal", "the board could not answer");
        }
    });
}

}  // namespace board
