// What an operator watches: GET /healthz (the database reachable, the
// verifier threads alive), GET /metrics (Prometheus' text format), and one
// line on standard error per request (method, path without its query,
// status, time, run id; never a name or a recording).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "server/metrics.h"

namespace httplib {
class Server;
}

namespace board {

struct ApiContext;

struct VerifierHealth {
    int threads = 0;  // configured in this process
    int alive = 0;    // of them, those that went round their loop lately
};

struct Operations {
    Metrics metrics;
    // This process's verifier threads; empty: it has none.
    std::function<VerifierHealth()> verifiers;
    // The admin API's bearer token (--admin-token-file); empty: no admin API.
    std::string admin_token;
};

void InstallOperations(httplib::Server& server, const std::shared_ptr<ApiContext>& api,
                       Operations& ops);

// Notes when the request in hand began (called before routing), for its log line.
void NoteRequestStart();

// The line logged for a verdict (no name, no recording).
void LogVerdict(std::int64_t run, const std::string& outcome, std::int64_t frames, double seconds);

}  // namespace board
