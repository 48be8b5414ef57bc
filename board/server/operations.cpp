#include "server/operations.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "server/api.h"
#include "server/api_reply.h"
#include "server/log_lines.h"

namespace board {
namespace {

using httplib::Request;
using httplib::Response;

// 0: no request under way on this thread (an answer httplib gave before
// routing, such as 400 for a request line it could not read).
thread_local std::chrono::steady_clock::time_point request_start{};

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The path as a log may hold it: printable ASCII, at most 100 characters.
std::string LoggedPath(const std::string& path) {
    if (path.empty()) return "-";  // a request that could not be read
    std::string out;
    for (const char c : path.substr(0, 100)) out += (c > ' ' && c < 127) ? c : '?';
    if (path.size() > 100) out += "...";
    return out;
}

// The run a request is about: a new run's (its Location), or the one in the path.
std::string RunOf(const Request& req, const Response& res) {
    std::string at = res.get_header_value("Location");
    if (at.empty()) at = req.path;
    constexpr std::string_view kRuns = "/api/runs/";
    if (at.rfind(kRuns, 0) != 0) return {};
    const auto digits = at.find_first_not_of("0123456789", kRuns.size());
    return at.substr(kRuns.size(),
                     (digits == std::string::npos ? at.size() : digits) - kRuns.size());
}

// The error code of a JSON error body, or "".
std::string ErrorCode(const Response& res) {
    const auto body = nlohmann::json::parse(res.body, nullptr, false);
    return body.is_object() && body.contains("error") && body["error"].is_string()
               ? body["error"].get<std::string>()
               : std::string();
}

void LogRequest(Operations& ops, const Request& req, const Response& res) {
    char took[32] = "-";
    if (request_start != std::chrono::steady_clock::time_point{}) {
        const std::chrono::duration<double, std::milli> ms =
            std::chrono::steady_clock::now() - request_start;
        std::snprintf(took, sizeof took, "%.1f ms", ms.count());
        request_start = {};
    }
    const std::string run = RunOf(req, res);
    char status[16];
    std::snprintf(status, sizeof status, " %d ", res.status);
    LogLine("orvenhal-board: " + LoggedPath(req.method) + " " + LoggedPath(req.path) + status +
            took + (run.empty() ? "" : " run " + run));
    ops.metrics.Request(res.status);
    if (req.method == "POST" && req.path == "/api/runs") {
        const std::string code = res.status == 202 ? "accepted" : ErrorCode(res);
        ops.metrics.Submission(code.empty() ? std::to_string(res.status) : code);
    }
}

VerifierHealth Verifiers(const Operations& ops) {
    return ops.verifiers ? ops.verifiers() : VerifierHealth{};
}

// GET /healthz: 200 when the database answers and every verifier thread is
// alive, 503 otherwise.
void Health(ApiContext& api, Operations& ops, Response& res) {
    bool database = true;
    try {
        api.store.Ping();
    } catch (const std::exception&) {
        database = false;
    }
    const VerifierHealth verifiers = Verifiers(ops);
    const bool ok = database && verifiers.alive == verifiers.threads;
    Reply(res, ok ? 200 : 503,
          {{"status", ok ? "ok" : "failing"},
           {"database", database ? "ok" : "unreachable"},
           {"verifiers", {{"threads", verifiers.threads}, {"alive", verifiers.alive}}}});
}

// GET /metrics.
void ServeMetrics(ApiContext& api, Operations& ops, Response& res) {
    const QueueCounts counts = api.store.Counts();
    const VerifierHealth verifiers = Verifiers(ops);
    res.set_content(ops.metrics.Render(counts, NowMs(), verifiers.alive, verifiers.threads),
                    "text/plain; version=0.0.4; charset=utf-8");
}

}  // namespace

void NoteRequestStart() {
    request_start = std::chrono::steady_clock::now();
}

void LogVerdict(std::int64_t run, const std::string& outcome, std::int64_t frames, double seconds) {
    char line[160];
    std::snprintf(line, sizeof line, "orvenhal-board: verdict run %lld %s, %lld frames, %.3f s",
                  static_cast<long long>(run), outcome.c_str(), static_cast<long long>(frames),
                  seconds);
    LogLine(line);
}

void InstallOperations(httplib::Server& server, const std::shared_ptr<ApiContext>& api,
                       Operations& ops) {
    server.Get("/healthz", [api, &ops](const Request&, Response& res) { Health(*api, ops, res); });
    server.Get("/metrics", Guarded([api, &ops](const Request&, Response& res) {
                   ServeMetrics(*api, ops, res);
               }));
    server.set_logger(
        [&ops](const Request& req, const Response& res) { LogRequest(ops, req, res); });
}

}  // namespace board
