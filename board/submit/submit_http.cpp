// The submitting client, on cpp-httplib: one POST of the recording, then the
// run's state asked for until its verification is done.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/with_thousands.h"
#include "platform/replay/replay_file.h"
#include "submit/daily_client.h"
#include "submit/submit_http.h"

namespace orvenhal {
namespace {

// How long to wait for a queued run before giving up on the answer (the run
// stays on the board and is verified all the same).
constexpr auto kWaitForVerdict = std::chrono::seconds(120);
// With the 120-second wait this bounds the polling at about 480 requests for one run, fewer when
// the answers are slow.
constexpr auto kAskEvery = std::chrono::milliseconds(250);

// The board's message in a JSON error body, or the status.
std::string WhyNot(const httplib::Result& result) {
    // Without a response there is no body or status to read, so this test has to come before
    // `result->` is used.
    if (!result) return "cannot reach the board (" + httplib::to_string(result.error()) + ")";
    // The `false` turns exceptions off: a body that is not JSON, such as a proxy's HTML page,
    // gives a discarded value, fails is_object() and falls through to the status.
    const auto body = nlohmann::json::parse(result->body, nullptr, false);
    if (body.is_object() && body.contains("message") && body["message"].is_string()) {
        return body["message"].get<std::string>();
    }
    return "the board answered " + std::to_string(result->status);
}

// "http://host:port/prefix": the client takes the origin, the paths get the prefix.
void SplitBoardUrl(const std::string& board_url, std::string& origin, std::string& prefix) {
    origin = board_url;
    prefix.clear();
    if (const auto scheme = board_url.find("://"); scheme != std::string::npos) {
        // The search starts behind "://", or the scheme's own slashes would be taken for the start
        // of the path. A path of "/board/" gives the prefix "/board" and a lone "/" gives an empty
        // one, so prefix + "/api/..." never doubles the slash. An address without a scheme stays
        // whole in `origin`.
        if (const auto slash = board_url.find('/', scheme + 3); slash != std::string::npos) {
            origin = board_url.substr(0, slash);
            prefix = board_url.substr(slash);
        }
    }
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
}

// Returns 1 so that a caller can print the reason and leave with the failure status in one
// statement.
int Complain(std::FILE* err, const std::string& what) {
    std::fprintf(err, "orvenhal: %s\n", what.c_str());
    return 1;
}

// A client of the board at `board_url` with the waits every request takes,
// and the prefix of its paths; nullptr for an address that is none.
std::unique_ptr<httplib::Client> BoardClient(const std::string& board_url, std::string& prefix) {
    std::string origin;
    SplitBoardUrl(board_url, origin, prefix);
    auto client = std::make_unique<httplib::Client>(origin);
    if (!client->is_valid()) return nullptr;
    // Seconds, then microseconds. They hold for each request separately, not for the whole
    // exchange.
    client->set_connection_timeout(10, 0);
    client->set_read_timeout(30, 0);
    return client;
}

}  // namespace

int PrintDailySeed(const std::string& board_url, std::FILE* out, std::FILE* err) {
    const auto complain = [err](const std::string& what) { return Complain(err, what); };
    std::string prefix;
    const auto client = BoardClient(board_url, prefix);
    if (!client) return complain("not a board address: " + board_url);
    const auto asked = client->Get(prefix + "/api/daily");
    if (!asked || asked->status != 200)
        return complain("the board gave no daily challenge: " + WhyNot(asked));
    const auto daily = nlohmann::json::parse(asked->body, nullptr, false);
    // The order matters: each type is tested before get() is called, which throws on a mismatch.
    // Negative and fractional seeds fail is_number_unsigned(), and the largest seed let through is
    // 4294967295, the top of 32 bits.
    if (!daily.is_object() || !daily.contains("day") || !daily["day"].is_string() ||
        !daily.contains("seed") || !daily["seed"].is_number_unsigned() ||
        daily["seed"].get<std::uint64_t>() > 0xFFFFFFFFu) {
        return complain("the board's daily challenge could not be read");
    }
    // The length is tested first in the check below, so that day[4] and day[7] are known to exist.
    const std::string day = daily["day"].get<std::string>();
    // A day is YYYY-MM-DD; anything else is not passed on.
    const bool is_day = day.size() == 10 && day[4] == '-' && day[7] == '-' &&
                        std::all_of(day.begin(), day.end(),
                                    [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
    if (!is_day) return complain("the board's daily challenge could not be read");
    std::fprintf(out, "%s %llu\n", day.c_str(),
                 static_cast<unsigned long long>(daily["seed"].get<std::uint64_t>()));
    return 0;
}

int SubmitRecording(const std::string& path, const std::string& name, const std::string& board_url,
                    std::FILE* out, std::FILE* err) {
    return SubmitRecordingFor(path, name, board_url, std::string(), out, err);
}

// Checks what can be checked locally, uploads once, then polls. Only a "verified" state returns 0;
// running out of time returns 1 as well, so that status alone does not mean the run was refused.
int SubmitRecordingFor(const std::string& path, const std::string& name,
                       const std::string& board_url, const std::string& daily_day, std::FILE* out,
                       std::FILE* err) {
    const auto complain = [err](const std::string& what) { return Complain(err, what); };
    if (name.empty()) return complain("--submit needs --name NAME, the name to show on the board");
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!platform::ReadWholeFile(path, bytes, error)) return complain(path + ": " + error);

    std::string prefix;
    const auto client = BoardClient(board_url, prefix);
    if (!client) return complain("not a board address: " + board_url);

    // The name and day travel in the query, escaped by append_query_params, because the body is
    // the recording's bare bytes. Without a day the "daily" parameter is left out, not sent empty.
    const auto sent =
        client->Post(httplib::append_query_params(
                         prefix + "/api/runs",
                         daily_day.empty() ? httplib::Params{{"name", name}}
                                           : httplib::Params{{"name", name}, {"daily", daily_day}}),
                     std::string(bytes.begin(), bytes.end()), "application/octet-stream");
    // 202 means accepted but not yet processed, which is why the polling follows; any other
    // status, even 200, counts as a failure.
    if (!sent || sent->status != 202)
        return complain("the board did not take " + path + ": " + WhyNot(sent));
    const auto accepted = nlohmann::json::parse(sent->body, nullptr, false);
    if (!accepted.is_object() || !accepted.contains("id") || !accepted["id"].is_number_integer()) {
        return complain("the board's answer could not be read");
    }
    const std::string run = std::to_string(accepted["id"].get<long long>());
    // This is the address shown to the user, so it is built from the full `board_url`; the
    // requests use `prefix`, as the client already holds the origin.
    const std::string url = board_url + (board_url.back() == '/' ? "" : "/") + "api/runs/" + run;

    // A steady clock, so that setting the system time neither shortens nor stretches the wait.
    const auto give_up = std::chrono::steady_clock::now() + kWaitForVerdict;
    for (;;) {
        const auto asked = client->Get(prefix + "/api/runs/" + run);
        // A failed request or an unexpected status does not end the loop: apart from 410 it is
        // simply asked again until the deadline, so a short outage does not lose the verdict.
        if (asked && asked->status == 200) {
            const auto state = nlohmann::json::parse(asked->body, nullptr, false);
            const std::string s = state.is_object() ? state.value("state", "") : "";
            if (s == "verified") {
                const auto& games = state["games"];
                std::fprintf(out, "run %s verified (%s): %zu %s\n", run.c_str(), url.c_str(),
                             games.size(), games.size() == 1 ? "game" : "games");
                for (const auto& g : games) {
                    // The type of each default decides the type value() returns, so 0 and 0LL must
                    // keep matching %d and %lld. A missing field prints as 0.
                    std::fprintf(out, "game %d: score %lld, %s frames\n", g.value("game", 0),
                                 g.value("score", 0LL),
                                 WithThousands(g.value("frames", 0ULL)).c_str());
                }
                return 0;
            }
            if (s == "refused") {
                return complain("run " + run + " refused: " +
                                state.value("message", std::string("no reason given")));
            }
        }
        if (asked && asked->status == 410) {
            return complain("run " + run + " was taken off the board by its operator");
        }
        // Tested after the request, so the board is asked at least once and an answer that arrives
        // late still counts.
        if (std::chrono::steady_clock::now() > give_up) {
            return complain("run " + run + " is still being verified; its state: " + url);
        }
        std::this_thread::sleep_for(kAskEvery);
    }
}

}  // namespace orvenhal
