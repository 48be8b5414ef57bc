/*
 * Checks the operator's token and runs the moderation routes behind it. ReadAdminToken gives the
 * configured token, which InstallAdmin copies into each route's handler; on a request, Allowed
 * compares the bearer header with it through SameToken before the route sees anything. Moderate
 * checks the JSON body, hands one Moderation to the store and reports the log entry that came of
 * it, while Log lists such entries. Each step that refuses a request has already written the
 * response, so its caller just returns.
 */
#include "server/admin.h"

#include <httplib.h>
#include <nettle/memops.h>
#include <nettle/sha2.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "server/api.h"
#include "server/api_reply.h"
#include "server/log_lines.h"

namespace board {
namespace {

using httplib::Request;
using httplib::Response;
using nlohmann::json;

constexpr std::size_t kMinToken = 16;
constexpr std::size_t kMaxToken = 1024;
constexpr std::size_t kMaxBody = 4096;
constexpr std::size_t kMaxReason = 500;
constexpr std::size_t kMaxName = 256;
constexpr int kDefaultLog = 100;
constexpr int kMaxLog = 1000;

// Gives the 32 raw bytes of the SHA-256, not hex, so the result may hold NULs and has to be
// compared by size.
std::string Digest(const std::string& text) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
    std::string out(SHA256_DIGEST_SIZE, '\0');
    sha256_digest(&ctx, out.size(), reinterpret_cast<std::uint8_t*>(out.data()));
    return out;
}

// The request's token is the configured one: 401 said otherwise.
bool Allowed(const std::string& token, const Request& req, Response& res) {
    const std::string header = req.get_header_value("Authorization");
    constexpr std::string_view kBearer = "Bearer ";
    // The length is checked first, so an oversized header is not hashed. A missing header reads as
    // an empty string and fails the prefix test, which is case-sensitive.
    if (header.size() <= kMaxToken + kBearer.size() && header.rfind(kBearer, 0) == 0 &&
        SameToken(header.substr(kBearer.size()), token)) {
        return true;
    }
    res.set_header("WWW-Authenticate", "Bearer realm=\"orvenhal-board admin\"");
    Error(res, 401, "unauthorized", "the admin API needs the operator's token");
    return false;
}

// POST /api/admin/hide and /api/admin/unhide: {"run": ID, "reason": TEXT}
// or {"name": NAME, "reason": TEXT}.
void Moderate(ApiContext& api, bool hide, const Request& req, Response& res) {
    // The server's own payload limit is sized for recordings, so this route sets a smaller one
    // before parsing.
    if (req.body.size() > kMaxBody) {
        Error(res, 413, "too_large", "an admin request is a small JSON object");
        return;
    }
    // Text that does not parse gives a discarded value instead of an exception; it is not an
    // object, so all three checks below are false and the answer is 400.
    const json body = json::parse(req.body, nullptr, false);
    // The order matters: [] on a const object needs the key to exist, and get() throws on a wrong
    // type. An unsigned value past INT64_MAX turns negative in the conversion and fails the > 0
    // test.
    const bool by_run = body.is_object() && body.contains("run") &&
                        body["run"].is_number_integer() && body["run"].get<std::int64_t>() > 0;
    const bool by_name = body.is_object() && body.contains("name") && body["name"].is_string() &&
                         !body["name"].get<std::string>().empty() &&
                         body["name"].get<std::string>().size() <= kMaxName;
    const bool reason = body.is_object() && body.contains("reason") && body["reason"].is_string() &&
                        !body["reason"].get<std::string>().empty() &&
                        body["reason"].get<std::string>().size() <= kMaxReason;
    // Equal flags mean that both targets were given or neither was; exactly one is accepted.
    if (by_run == by_name || !reason) {
        Error(res, 400, "bad_request",
              "send {\"run\": ID, \"reason\": TEXT} or {\"name\": NAME, \"reason\": TEXT}; a "
              "reason is 1 to 500 bytes");
        return;
    }
    Moderation m;
    m.reason = body["reason"].get<std::string>();
    if (by_run) {
        m.action = hide ? Moderation::Action::kHide : Moderation::Action::kUnhide;
        m.run = body["run"].get<std::int64_t>();
    } else {
        m.action = hide ? Moderation::Action::kHideName : Moderation::Action::kUnhideName;
        m.name = body["name"].get<std::string>();
    }
    const Moderated done = api.store.Moderate(m);
    if (!done.found) {
        Error(res, 404, "not_found", "no such run");
        return;
    }
    // The log says what was done, not to whom by name.
    LogLine(std::string("orvenhal-board: moderation ") + ActionName(m.action) +
            (by_run ? " run " + std::to_string(m.run) : "") + " (log entry " +
            std::to_string(done.entry) + ")");
    json out = {{"action", ActionName(m.action)}, {"entry", done.entry}, {"runs", done.runs}};
    if (by_run) {
        out["run"] = m.run;
    } else {
        out["name"] = m.name;
    }
    Reply(res, 200, out);
}

// GET /api/admin/moderation?limit=N: the moderation log, newest first.
void Log(ApiContext& api, const Request& req, Response& res) {
    // The upper bound of 1000 also keeps the cast to int below from losing anything.
    const auto limit = NumberParam(req, "limit", 1, kMaxLog, kDefaultLog);
    if (!limit) {
        Error(res, 400, "bad_request", "limit is 1 to 1000");
        return;
    }
    json entries = json::array();
    for (const ModerationEntry& e : api.store.ModerationLog(static_cast<int>(*limit))) {
        entries.push_back({{"entry", e.id},
                           {"at", e.at_ms},
                           {"action", e.action},
                           {"target", e.target},
                           {"reason", e.reason}});
    }
    Reply(res, 200, {{"entries", entries}});
}

}  // namespace

// getline removes just the '\n', and the file is opened as binary, so the '\r' of a CRLF line is
// trimmed here along with trailing spaces. An empty file leaves an empty token, which the length
// check refuses.
std::string ReadAdminToken(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read the admin token file " + path);
    std::string token;
    std::getline(file, token);
    while (!token.empty() && (token.back() == '\r' || token.back() == ' ')) token.pop_back();
    // kMaxToken is also the cap in Allowed, so a token accepted here can't be too long for the
    // header check. A tab is not trimmed above, so even a trailing one is refused.
    if (token.size() < kMinToken || token.size() > kMaxToken ||
        token.find_first_of(" \t\r\n") != std::string::npos) {
        throw std::runtime_error("the admin token file " + path + " must hold a token of 16 to " +
                                 "1024 characters without spaces on its first line");
    }
    return token;
}

// Digests first: equal lengths, so that nothing about the token's length or
// contents shows in the time a wrong guess takes.
bool SameToken(const std::string& given, const std::string& token) {
    const std::string a = Digest(given);
    const std::string b = Digest(token);
    // memeql_sec gives nonzero for equal, unlike memcmp. Both digests have the same size, so
    // a.size() fits either.
    return memeql_sec(a.data(), b.data(), a.size()) != 0;
}

void InstallAdmin(httplib::Server& server, const std::shared_ptr<ApiContext>& api,
                  const std::string& token) {
    // Captures by value, since the handlers outlive this call: each holds its own token and a
    // share of the context.
    const auto admin = [api, token](auto route) {
        return Guarded([api, token, route](const Request& req, Response& res) {
            if (Allowed(token, req, res)) route(*api, req, res);
        });
    };
    // The lambda fixes the hide flag, giving Moderate the same three-argument shape as Log.
    server.Post("/api/admin/hide", admin([](ApiContext& a, const Request& req, Response& res) {
                    Moderate(a, true, req, res);
                }));
    server.Post("/api/admin/unhide", admin([](ApiContext& a, const Request& req, Response& res) {
                    Moderate(a, false, req, res);
                }));
    server.Get("/api/admin/moderation", admin(Log));
}

}  // namespace board
