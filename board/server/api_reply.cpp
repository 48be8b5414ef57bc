/*
 * Turns handlers' results into JSON responses and query text into checked numbers. Errors and
 * rankings end in the same function, which sets status, body and content type. A page of a ranking
 * is read from the query first and handed back later with its rows, so that ranks continue from
 * its offset.
 */
#include "server/api_reply.h"

#include <charconv>

namespace board {

using nlohmann::json;

void Reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    // The replace handler writes U+FFFD for bytes that are not UTF-8; the default one would throw
    // in the middle of answering.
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
    // from_chars stops at the first character that does not fit, so the end check is what refuses
    // "20x". Empty text and a number too large for 64 bits fail through ec.
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> NumberParam(const httplib::Request& req, const char* name,
                                        std::int64_t low, std::int64_t high,
                                        std::int64_t fallback) {
    if (!req.has_param(name)) return fallback;
    return Number(req.get_param_value(name), low, high);
}

std::optional<Page> PageParams(const httplib::Request& req, httplib::Response& res) {
    constexpr std::int64_t kDefaultPage = 20;
    constexpr std::int64_t kMaxPage = 100;
    constexpr std::int64_t kMaxOffset = 100000;
    const auto limit = NumberParam(req, "limit", 1, kMaxPage, kDefaultPage);
    const auto offset = NumberParam(req, "offset", 0, kMaxOffset, 0);
    if (!limit || !offset) {
        Error(res, 400, "bad_request", "limit is 1 to 100, offset 0 to 100000");
        return std::nullopt;
    }
    return Page{*limit, *offset};
}

void ReplyRanking(httplib::Response& res, nlohmann::json head, const Page& page,
                  std::vector<TopEntry> entries) {
    // Just one surplus entry is dropped, so entries may hold at most limit + 1: with limit 20, 21
    // entries give 20 rows and more set.
    const bool more = entries.size() > static_cast<std::size_t>(page.limit);
    if (more) entries.pop_back();
    nlohmann::json rows = nlohmann::json::array();
    std::int64_t rank = page.offset;
    for (const TopEntry& e : entries) {
        // Counted, not stored: offset 40 makes the first row rank 41, and equal scores still get
        // different ranks.
        rows.push_back({{"rank", ++rank},
                        {"name", e.name},
                        {"score", e.score},
                        {"frames", e.frames},
                        {"run", e.run},
                        {"game", e.game},
                        {"submitted_at", e.submitted_at_ms}});
    }
    head["offset"] = page.offset;
    head["limit"] = page.limit;
    head["more"] = more;
    head["entries"] = std::move(rows);
    Reply(res, 200, head);
}

}  // namespace board
