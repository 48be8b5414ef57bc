#include "server/api.h"

#include <httplib.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "common/recording_frames.h"
#include "server/admin.h"
#include "server/api_daily.h"
#include "server/api_reply.h"
#include "server/names.h"
#include "server/operations.h"
#include "server/security_headers.h"

namespace board {
namespace {

using httplib::Request;
using httplib::Response;
using nlohmann::json;

constexpr std::int64_t kWeekMs = 7LL * 24 * 60 * 60 * 1000;
constexpr int kMaxGame = 1000000;
// More header lines than any browser or client sends.
constexpr std::size_t kMaxHeaders = 64;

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
std::string ClientAddress(const Request& req, const std::string& front) {
    if (front.empty() || req.remote_addr != front) return req.remote_addr;
    const std::string forwarded = req.get_header_value("X-Real-IP");
    return forwarded.empty() ? req.remote_addr : forwarded;
}

// What the board never takes, whoever is in front of it: a body it cannot
// size before reading (chunked, or without Content-Length), a body it would
// have to inflate, several ranges of one answer, a header flood, a path
// with a NUL in it. Refused before any body is read; the connection closes,
// since the body, if any, was never read off it.
bool RefuseRequest(const Request& req, Response& res) {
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

// Before routing: the request's shape, the rate limits and a submission's
// type, all checked before its body is read, so that a client past its
// allowance cannot make the board take in another megabyte.
httplib::Server::HandlerResponse BeforeRouting(ApiContext& api, const Request& req, Response& res) {
    NoteRequestStart();
    if (RefuseRequest(req, res)) return httplib::Server::HandlerResponse::Handled;
    if (req.path.rfind("/api/", 0) != 0) return httplib::Server::HandlerResponse::Unhandled;
    const bool submit = req.method == "POST" && req.path == "/api/runs";
    int retry_after = 0;
    if (!(submit ? api.limits.submits : api.limits.reads)
             .Take(ClientAddress(req, api.settings.front), retry_after)) {
        if (api.metrics != nullptr) api.metrics->RateLimited(submit);
        // The body, if any, is never read: the connection cannot carry another request.
        if (submit) res.set_header("Connection", "close");
        res.set_header("Retry-After", std::to_string(retry_after));
        Error(res, 429, "rate_limited",
              "too many requests from this address; try again in " + std::to_string(retry_after) +
                  " s");
        return httplib::Server::HandlerResponse::Handled;
    }
    if (submit && req.get_header_value("Content-Type") != "application/octet-stream") {
        res.set_header("Connection", "close");
        Error(res, 415, "bad_type", "send the recording's bytes as application/octet-stream");
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

// POST /api/runs?name=NAME[&game=N]: stores the recording, queued.
void SubmitRun(ApiContext& api, const Request& req, Response& res) {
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
    if (req.body.size() > api.settings.max_recording_bytes) {
        Error(res, 413, "too_large", "the recording is larger than the board's limit");
        return;
    }
    const auto game = NumberParam(req, "game", 1, kMaxGame, 0);
    if (!game) {
        Error(res, 400, "bad_request", "game is a number from 1");
        return;
    }
    // A recording past the frame limit is refused before it is played.
    const auto frames = static_cast<std::int64_t>(
        CountFrames(reinterpret_cast<const std::uint8_t*>(req.body.data()), req.body.size(),
                    api.settings.max_frames));
    NewRun run{name, req.body, static_cast<int>(*game),
               frames > static_cast<std::int64_t>(api.settings.max_frames) ? 0 : frames,
               ClientAddress(req, api.settings.front)};
    if (!AdmitDaily(req, api.settings, frames, run.daily_day, res)) return;
    const Added added = api.store.AddRun(run, api.settings.queue);
    if (added.outcome == Added::Outcome::kAddressFull) {
        res.set_header("Retry-After", "10");
        Error(res, 429, "address_busy",
              "recordings from this address are still waiting to be verified; submit this one "
              "once they are");
        return;
    }
    if (added.outcome == Added::Outcome::kQueueFull) {
        res.set_header("Retry-After", "30");
        Error(res, 503, "queue_full",
              "the board has more recordings waiting to be verified than it takes; try again "
              "later");
        return;
    }
    api.queued();
    const std::string url = "/api/runs/" + std::to_string(added.id);
    res.set_header("Location", url);
    Reply(res, 202, {{"id", added.id}, {"state", "queued"}, {"url", url}});
}

// The run of the path, or nullopt having answered 404, or 410 for a run
// the operator hid (its submitter learns why it left the board).
std::optional<RunInfo> ShownRun(ApiContext& api, const Request& req, Response& res) {
    const auto id = Number(req.matches[1], 1, INT64_MAX);
    auto run = id ? api.store.GetRun(*id) : std::nullopt;
    if (!run) {
        Error(res, 404, "not_found", "no such run");
        return std::nullopt;
    }
    if (run->hidden) {
        Error(res, 410, "hidden", "the board's operator took this run off the board");
        return std::nullopt;
    }
    return run;
}

// GET /api/runs/ID: the run's state, and its games once verified.
void GetRun(ApiContext& api, const Request& req, Response& res) {
    if (const auto run = ShownRun(api, req, res)) Reply(res, 200, RunJson(*run));
}

// GET /api/runs/ID/recording: the recording's bytes, to watch with --replay.
void GetRecording(ApiContext& api, const Request& req, Response& res) {
    const auto run = ShownRun(api, req, res);
    if (!run) return;
    const auto id = run->id;
    const auto bytes = api.store.Recording(id);
    if (!bytes) {
        Error(res, 404, "not_found", "no such run");
        return;
    }
    res.set_header("Content-Disposition",
                   "attachment; filename=\"orvenhal-run-" + std::to_string(id) + ".orvreplay\"");
    res.set_content(*bytes, "application/octet-stream");
}

// GET /api/top?period=all|week&limit=N&offset=N: the games by score.
void GetTop(ApiContext& api, const Request& req, Response& res) {
    const std::string period = req.has_param("period") ? req.get_param_value("period") : "all";
    if (period != "all" && period != "week") {
        Error(res, 400, "bad_request", "period is all or week");
        return;
    }
    const auto page = PageParams(req, res);
    if (!page) return;
    // One more than the page, to say whether another follows.
    ReplyRanking(res, {{"period", period}}, *page,
                 api.store.Top(period == "week" ? kWeekMs : 0, static_cast<int>(page->limit + 1),
                               static_cast<int>(page->offset)));
}

// GET /api/queue: how many runs are in each state.
void GetQueue(ApiContext& api, const Request&, Response& res) {
    const QueueCounts c = api.store.Counts();
    Reply(res, 200,
          {{"queued", c.queued},
           {"verified", c.verified},
           {"refused", c.refused},
           {"games", c.games},
           {"hidden", c.hidden}});
}

// Anything that ended in an error without a body of its own gets one.
httplib::Server::HandlerResponse ErrorBody(const Request&, Response& res) {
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
}

// A route's handler: `route` called with the API's context, under Guarded.
using Route = void (*)(ApiContext&, const Request&, Response&);
httplib::Server::Handler Bind(const std::shared_ptr<ApiContext>& api, Route route) {
    return Guarded([api, route](const Request& req, Response& res) { route(*api, req, res); });
}

}  // namespace

void InstallApi(httplib::Server& server, Store& store, const ApiSettings& settings,
                ApiLimits& limits, std::function<void()> queued, Operations* ops) {
    const auto api = std::make_shared<ApiContext>(ApiContext{
        store, settings, limits, std::move(queued), ops != nullptr ? &ops->metrics : nullptr});
    server.set_payload_max_length(settings.max_recording_bytes);
    server.set_pre_routing_handler(
        [api](const Request& req, Response& res) { return BeforeRouting(*api, req, res); });

    server.Post("/api/runs", Bind(api, SubmitRun));
    server.Get(R"(/api/runs/(\d{1,18}))", Bind(api, GetRun));
    server.Get(R"(/api/runs/(\d{1,18})/recording)", Bind(api, GetRecording));
    server.Get("/api/top", Bind(api, GetTop));
    server.Get("/api/queue", Bind(api, GetQueue));
    if (ops != nullptr) {
        InstallOperations(server, api, *ops);
        if (!ops->admin_token.empty()) InstallAdmin(server, api, ops->admin_token);
    }

    if (settings.daily) {
        server.Get("/api/daily", Bind(api, GetDaily));
        server.Get("/api/daily/top", Bind(api, GetDailyTop));
    }

    if (!settings.web_dir.empty()) {
        server.set_file_extension_and_mimetype_mapping("wasm", "application/wasm");
        server.set_file_extension_and_mimetype_mapping("data", "application/octet-stream");
        if (!server.set_mount_point("/", settings.web_dir)) {
            throw std::runtime_error("no such folder: " + settings.web_dir);
        }
    }
    server.set_error_handler(httplib::Server::HandlerWithResponse(ErrorBody));
    server.set_post_routing_handler(SetSecurityHeaders);
}

}  // namespace board
