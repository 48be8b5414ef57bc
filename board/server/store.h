// Where the board keeps its runs and games: an SQLite file (one machine) or
// a PostgreSQL database (any number of board servers and verifiers sharing
// it). Every statement is prepared; no value ever becomes SQL text.
//
// A run is stored first (queued), then claimed by a verifier for a lease,
// then finished once: verified with its games, or refused with a reason. A
// verifier that dies leaves its claim to run out; the next claim after that
// takes the run again, and only the holder of the latest claim can finish it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/verdict.h"

namespace board {

// The database cannot be reached now (a restart, a lost connection); the
// request may be tried again later.
class StoreUnavailable : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct RunInfo {
    std::int64_t id = 0;
    std::string name;
    std::string state;  // "queued", "verified" or "refused"
    std::int64_t submitted_at_ms = 0;
    std::int64_t size = 0;
    int only_game = 0;   // the one game of the recording submitted for the board; 0: every game
    std::string reason;  // refused
    std::string message;
    std::int64_t frames = 0;  // verified
    std::vector<GameResult> games;
};

struct Job {
    std::int64_t id = 0;
    std::string token;  // this claim's; finishing needs it
    int attempts = 0;   // claims so far, this one included
    int only_game = 0;
    std::string recording;
};

struct TopEntry {
    std::string name;
    std::int64_t score = 0;
    std::int64_t frames = 0;
    std::int64_t run = 0;
    int game = 0;
    std::int64_t submitted_at_ms = 0;
};

struct QueueCounts {
    std::int64_t queued = 0;
    std::int64_t verified = 0;
    std::int64_t refused = 0;
    std::int64_t games = 0;
};

class Store {
public:
    virtual ~Store() = default;

    // Stores a recording under a name, queued; returns its run id. `only_game`
    // (1 or more) puts only that game of the recording on the board.
    virtual std::int64_t AddRun(const std::string& name, const std::string& recording,
                                int only_game) = 0;
    virtual std::optional<RunInfo> GetRun(std::int64_t id) = 0;
    virtual std::optional<std::string> Recording(std::int64_t id) = 0;
    // Games by score, best first, of runs submitted in the last `within_ms`
    // (0: all time).
    virtual std::vector<TopEntry> Top(std::int64_t within_ms, int limit, int offset) = 0;
    virtual QueueCounts Counts() = 0;

    // Claims the oldest queued run that no live lease holds, for `lease_ms`.
    virtual std::optional<Job> Claim(std::int64_t lease_ms) = 0;
    // Writes the verdict and the games in one transaction, if `job` still
    // holds the latest claim and the run is still queued; false otherwise
    // (someone else's claim finished it or holds it now).
    virtual bool Finish(const Job& job, const Verdict& verdict) = 0;
};

// Opens (creating if needed) the SQLite file at `path`.
std::unique_ptr<Store> OpenSqliteStore(const std::string& path);
// Connects to PostgreSQL with a libpq connection string or URI, and creates
// the tables if they are missing.
std::unique_ptr<Store> OpenPostgresStore(const std::string& connection);

// A fresh random claim token.
std::string NewClaimToken();

}  // namespace board
