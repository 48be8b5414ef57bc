// What every route of the board's API answers with: JSON bodies, errors in
// one shape ({"error": code, "message": text}), bounded numbers from the
// query, and the guard that turns a database out of reach into 503.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "server/store.h"

namespace board {

void Reply(httplib::Response& res, int status, const nlohmann::json& body);
void Error(httplib::Response& res, int status, const std::string& code, const std::string& message);

// A whole decimal number within [low, high], or nullopt.
std::optional<std::int64_t> Number(const std::string& text, std::int64_t low, std::int64_t high);

// The query parameter `name` as a number within [low, high], `fallback`
// when it is absent, nullopt when it is not such a number.
std::optional<std::int64_t> NumberParam(const httplib::Request& req, const char* name,
                                        std::int64_t low, std::int64_t high, std::int64_t fallback);

// A page of a ranking from the query: limit 1 to 100 (20 unless given),
// offset 0 to 100,000 (0). nullopt (and 400 answered on `res`) otherwise.
struct Page {
    std::int64_t limit = 0;
    std::int64_t offset = 0;
};
std::optional<Page> PageParams(const httplib::Request& req, httplib::Response& res);

// Answers 200 with `head` and a page of ranked games: `entries` holds the
// page and, when another page follows, one entry more.
void ReplyRanking(httplib::Response& res, nlohmann::json head, const Page& page,
                  std::vector<TopEntry> entries);

// Runs `handle`, answering 503 while the database is out of reach and 500
// (logged) for a fault of the board's own.
template <typename Handle>
httplib::Server::Handler Guarded(Handle handle) {
    return [handle](const httplib::Request& req, httplib::Response& res) {
        try {
            handle(req, res);
        } catch (const StoreUnavailable&) {
            res.set_header("Retry-After", "1");
            Error(res, 503, "unavailable", "the board's database is out of reach for the moment");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "orvenhal-board: %s %s: %s\n", req.method.c_str(),
                         req.path.c_str(), e.what());
            Error(res, 500, "internal", "the board could not answer");
        }
    };
}

}  // namespace board
