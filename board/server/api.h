// The board's HTTP interface (docs/board-api.md): the JSON API under /api/,
// the page's files when a folder of them is given, and nothing else. Every
// response carries a strict Content-Security-Policy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/metrics.h"
#include "server/rate_limit.h"
#include "server/store.h"

namespace httplib {
class Server;
}

namespace board {

class DailySeeds;

struct ApiSettings {
    std::size_t max_recording_bytes = 1u << 20;
    std::string web_dir;  // empty: no page
    // The front (a reverse proxy) whose X-Real-IP header names the client;
    // empty: the connection's own address is the client's.
    std::string front;
    std::uint64_t max_frames = 0;  // the verifier's limit: a longer recording costs this much
    QueueLimits queue;
    std::shared_ptr<const DailySeeds> daily;  // the daily challenge's seeds; null: none
};

struct ApiLimits {
    RateLimit submits;
    RateLimit reads;
};

// What each route works with: the store, the settings, the limits, and
// what to call once a run is stored (to wake the verifiers).
struct ApiContext {
    Store& store;
    const ApiSettings& settings;
    ApiLimits& limits;
    std::function<void()> queued;
    Metrics* metrics = nullptr;  // none: nothing counted
};

struct Operations;

// `queued` is called after each run is stored. With `ops`, the board also
// answers /healthz and /metrics, logs each request, and has the admin API
// when `ops` holds a token.
void InstallApi(httplib::Server& server, Store& store, const ApiSettings& settings,
                ApiLimits& limits, std::function<void()> queued, Operations* ops = nullptr);

}  // namespace board
