#include "server/api.h"

#include <httplib.h>

#include <charconv>
#include <nlohmann/json.hpp>

#include "common/recording_frames.h"
#include "server/api_daily.h"
#include "server/names.h"

namespace board {
namespace {

using nlohmann::json;

constexpr std::int64_t kWeekMs = 7LL * 24 * 60 * 60 * 1000;
constexpr int kDefaultPage = 20;
constexpr int kMaxPage = 100;
constexpr int kMaxOffset = 100000;
constexpr int kMaxGame = 1000000;
// More header lines than any browser or client sends.
constexpr std::size_t kMaxHeaders = 64;

// Scripts, styles, pictures and connections from this origin only; no
// inline script or style (the page has none), no plugins, no framing.
// WebAssembly may compile. The front (board/front/orvenhal-headers.conf)
// sends the same policy with every answer of its own.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; "
    "img-src 'self' data:; connect-src 'self'; media-src 'self' blob:; worker-src 'self' blob:; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

std::string Dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void Reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(Dump(body), "application/json; charset=utf-8");
}

void Error(httplib::Response& res, int status, const std::string& code,
           const std::string& message) {
    Reply(res, status, {{"error", code}, {"message", message}});
}

// A whole decimal number within [low, high], or nullopt.
std::optional<std::int64_t> Number(const std::string& text, std::int64_t low, std::int64_t high) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

json RunJson(const RunInfo& run) {
    json out = {
        {"id", run.id},       {"name", run.name},
        {"state", run.state}, {"submitted_at", run.submitted_at_ms},
        {"size", run.size},   {"recording", "/api/runs/" + std::to_string(run.id) + "/recording"}};
    if (run.only_game > 0) out["game"] = run.only_game;
    if (run.state == "verified") {
        out["frames"] = run.frames;
        json games = json::array();
        for (const GameResult& g : run.games)
            games.push_back({{"game", g.game}, {"score", g.score}, {"frames", g.frames}});
        out["games"] = games;
    } else if (run.state == "refused") {
        out["reason"] = run.reason;
        out["message"] = run.message;
    }
    return out;
}

// The client's address: the connection's, or the one the configured front
// hands over when the connection is the front's. Anyone else's X-Real-IP or
// X-Forwarded-For is ignored.
std::string ClientAddress(const httplib::Request& req, const std::string& front) {
    if (front.empty() || req.remote_addr != front) return req.remote_addr;
    const std::string forwarded = req.get_header_value("X-Real-IP");
    return forwarded.empty() ? req.remote_addr : forwarded;
}

// What the board never takes, whoever is in front of it: a body it cannot
// size before reading (chunked, or without Content-Length), a body it would
// have to inflate, several ranges of one answer, a header flood, a path
// with a NUL in it. Refused before any body is read; the connection closes,
// since the body, if any, was never read off it.
bool RefuseRequest(const httplib::Request& req, httplib::Response& res) {
    const auto refuse = [&](int status, const char* code, const char* message) {
        res.set_header("Connection", "close");
        Error(res, status, code, message);
        return true;
    };
    if (req.path.find('\0') != std::string::npos)
        return refuse(400, "bad_request", "the path holds a NUL");
    if (req.headers.size() > kMaxHeaders)
        return refuse(431, "bad_request", "too many header lines");
    if (req.has_header("Transfer-Encoding"))
        return refuse(411, "length_required", "send the body with a Content-Length");
    if (req.has_header("Content-Encoding"))
        return refuse(415, "bad_encoding", "send the body as it is, not compressed");
    const bool with_body = req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
    if (with_body && !req.has_header("Content-Length"))
        return refuse(411, "length_required", "send the body with a Content-Length");
    if (req.get_header_value("Range").find(',') != std::string::npos)
        return refuse(416, "bad_range", "one range at a time");
    return false;
}

// Runs `handle`, answering 503 while the database is out of reach.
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

}  // namespace

void InstallApi(httplib::Server& server, Store& store, const ApiSettings& settings,
                ApiLimits& limits, std::function<void()> queued) {
    server.set_payload_max_length(settings.max_recording_bytes);

    // The rate limits, and a submission's type, are checked before its body
    // is read: a client past its allowance cannot make the board take in
    // another megabyte.
    server.set_pre_routing_handler([&limits, &settings](const httplib::Request& req,
                                                        httplib::Response& res) {
        if (RefuseRequest(req, res)) return httplib::Server::HandlerResponse::Handled;
        if (req.path.rfind("/api/", 0) != 0) return httplib::Server::HandlerResponse::Unhandled;
        const bool submit = req.method == "POST" && req.path == "/api/runs";
        int retry_after = 0;
        if (!(submit ? limits.submits : limits.reads)
                 .Take(ClientAddress(req, settings.front), retry_after)) {
            res.set_header("Retry-After", std::to_string(retry_after));
            Error(res, 429, "rate_limited",
                  "too many requests from this address; try again in " +
                      std::to_string(retry_after) + " s");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (submit && req.get_header_value("Content-Type") != "application/octet-stream") {
            Error(res, 415, "bad_type", "send the recording's bytes as application/octet-stream");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server.Post(
        "/api/runs",
        Guarded([&store, &settings, queued](const httplib::Request& req, httplib::Response& res) {
            if (!req.has_param("name")) {
                Error(res, 400, "bad_name", "a name is needed (the name parameter)");
                return;
            }
            const std::string name = req.get_param_value("name");
            if (const std::string why = CheckName(name); !why.empty()) {
                Error(res, 400, "bad_name", why);
                return;
            }
            if (req.body.empty()) {
                Error(res, 400, "empty", "the recording is empty");
                return;
            }
            if (req.body.size() > settings.max_recording_bytes) {
                Error(res, 413, "too_large", "the recording is larger than the board's limit");
                return;
            }
            const auto game = req.has_param("game")
                                  ? Number(req.get_param_value("game"), 1, kMaxGame)
                                  : std::optional<std::int64_t>(0);
            if (!game) {
                Error(res, 400, "bad_request", "game is a number from 1");
                return;
            }
            // A recording past the frame limit is refused before it is played.
            const auto frames = static_cast<std::int64_t>(
                CountFrames(reinterpret_cast<const std::uint8_t*>(req.body.data()), req.body.size(),
                            settings.max_frames));
            NewRun run{name, req.body, static_cast<int>(*game),
                       frames > static_cast<std::int64_t>(settings.max_frames) ? 0 : frames,
                       ClientAddress(req, settings.front)};
            if (!AdmitDaily(req, settings, frames, run.daily_day, res)) return;
            const Added added = store.AddRun(run, settings.queue);
            if (added.outcome == Added::Outcome::kAddressFull) {
                res.set_header("Retry-After", "10");
                Error(res, 429, "address_busy",
                      "recordings from this address are still waiting to be verified; submit "
                      "this one once they are");
                return;
            }
            if (added.outcome == Added::Outcome::kQueueFull) {
                res.set_header("Retry-After", "30");
                Error(res, 503, "queue_full",
                      "the board has more recordings waiting to be verified than it takes; try "
                      "again later");
                return;
            }
            const std::int64_t id = added.id;
            queued();
            const std::string url = "/api/runs/" + std::to_string(id);
            res.set_header("Location", url);
            Reply(res, 202, {{"id", id}, {"state", "queued"}, {"url", url}});
        }));

    server.Get(R"(/api/runs/(\d{1,18}))",
               Guarded([&store](const httplib::Request& req, httplib::Response& res) {
                   const auto id = Number(req.matches[1], 1, INT64_MAX);
                   const auto run = id ? store.GetRun(*id) : std::nullopt;
                   if (!run) {
                       Error(res, 404, "not_found", "no such run");
                       return;
                   }
                   Reply(res, 200, RunJson(*run));
               }));

    server.Get(R"(/api/runs/(\d{1,18})/recording)",
               Guarded([&store](const httplib::Request& req, httplib::Response& res) {
                   const auto id = Number(req.matches[1], 1, INT64_MAX);
                   const auto bytes = id ? store.Recording(*id) : std::nullopt;
                   if (!bytes) {
                       Error(res, 404, "not_found", "no such run");
                       return;
                   }
                   res.set_header("Content-Disposition", "attachment; filename=\"orvenhal-run-" +
                                                             std::to_string(*id) + ".orvreplay\"");
                   res.set_content(*bytes, "application/octet-stream");
               }));

    server.Get("/api/top", Guarded([&store](const httplib::Request& req, httplib::Response& res) {
                   const std::string period =
                       req.has_param("period") ? req.get_param_value("period") : "all";
                   if (period != "all" && period != "week") {
                       Error(res, 400, "bad_request", "period is all or week");
                       return;
                   }
                   const auto limit = req.has_param("limit")
                                          ? Number(req.get_param_value("limit"), 1, kMaxPage)
                                          : std::optional<std::int64_t>(kDefaultPage);
                   const auto offset = req.has_param("offset")
                                           ? Number(req.get_param_value("offset"), 0, kMaxOffset)
                                           : std::optional<std::int64_t>(0);
                   if (!limit || !offset) {
                       Error(res, 400, "bad_request", "limit is 1 to 100, offset 0 to 100000");
                       return;
                   }
                   // One more than the page, to say whether another follows.
                   auto entries =
                       store.Top(period == "week" ? kWeekMs : 0, static_cast<int>(*limit + 1),
                                 static_cast<int>(*offset));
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
                         {{"period", period},
                          {"offset", *offset},
                          {"limit", *limit},
                          {"more", more},
                          {"entries", rows}});
               }));

    server.Get("/api/queue", Guarded([&store](const httplib::Request&, httplib::Response& res) {
                   const QueueCounts c = store.Counts();
                   Reply(res, 200,
                         {{"queued", c.queued},
                          {"verified", c.verified},
                          {"refused", c.refused},
                          {"games", c.games}});
               }));

    InstallDailyApi(server, store, settings);

    if (!settings.web_dir.empty()) {
        server.set_file_extension_and_mimetype_mapping("wasm", "application/wasm");
        server.set_file_extension_and_mimetype_mapping("data", "application/octet-stream");
        if (!server.set_mount_point("/", settings.web_dir)) {
            throw std::runtime_error("no such folder: " + settings.web_dir);
        }
    }

    // Anything that ended in an error without a body of its own gets one.
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            switch (res.status) {
                case 404:
                    Error(res, 404, "not_found", "nothing here");
                    break;
                case 413:
                    Error(res, 413, "too_large", "the recording is larger than the board's limit");
                    break;
                default:
                    Error(res, res.status, "bad_request", "the request could not be read");
                    break;
            }
            return httplib::Server::HandlerResponse::Handled;
        }));

    server.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Content-Security-Policy", kContentSecurityPolicy);
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("Cross-Origin-Resource-Policy", "same-origin");
        if (req.path.rfind("/api/", 0) == 0) res.set_header("Cache-Control", "no-store");
    });
}

}  // namespace board
