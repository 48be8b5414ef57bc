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
#include <functional>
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
    bool hidden = false;  // by the operator: the run itself or every run of its name
};

struct NewRun {
    std::string name;
    std::string recording;
    int only_game = 0;            // 1 or more: only that game of the recording goes on the board
    std::int64_t frames = 0;      // the frames the recording holds, counted as it arrives
    std::string address;          // the submitter's, kept only while the run is queued
    std::int64_t daily_day = -1;  // the day (from 1970-01-01) whose board it is on; -1: none
};

// What the queue may hold, in frames of recordings waiting for a verifier
// (what verifying them costs); 0: no limit.
struct QueueLimits {
    std::int64_t per_address_frames = 0;
    std::int64_t total_frames = 0;
};

struct Added {
    enum class Outcome { kAdded, kAddressFull, kQueueFull };
    Outcome outcome = Outcome::kAdded;
    std::int64_t id = 0;  // kAdded
};

struct Job {
    std::int64_t id = 0;
    std::string token;  // this claim's; finishing needs it
    int attempts = 0;   // claims so far, this one included
    int only_game = 0;
    std::int64_t frames = 0;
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

// Hidden runs count only as hidden (and as queued while they wait: the
// verifiers' work is the same).
struct QueueCounts {
    std::int64_t queued = 0;
    std::int64_t verified = 0;
    std::int64_t refused = 0;
    std::int64_t games = 0;
    std::int64_t hidden = 0;
    std::int64_t oldest_queued_at_ms = 0;  // the oldest queued run's submission; 0: none
};

// The operator's moderation: a run, or every run of a name (those submitted
// later too), hidden from every list and its recording no longer served, or
// shown again. Nothing is deleted; each action is written down.
struct Moderation {
    enum class Action { kHide, kUnhide, kHideName, kUnhideName };
    Action action = Action::kHide;
    std::int64_t run = 0;  // kHide, kUnhide
    std::string name;      // kHideName, kUnhideName
    std::string reason;
};
const char* ActionName(Moderation::Action action);

struct Moderated {
    bool found = false;      // false: no such run (nothing written)
    std::int64_t entry = 0;  // the action's entry in the moderation log
    std::int64_t runs = 0;   // runs of that name (for a name)
};

struct ModerationEntry {
    std::int64_t id = 0;
    std::int64_t at_ms = 0;
    std::string action;  // ActionName
    std::string target;  // the run's id, or the name
    std::string reason;
};

class Store {
public:
    virtual ~Store() = default;

    // Stores a run, queued, unless the queue is past `limits` (counting the
    // new run). Returns only once the run is durably committed; a database
    // that cannot commit it is StoreUnavailable.
    virtual Added AddRun(const NewRun& run, const QueueLimits& limits) = 0;
    virtual std::optional<RunInfo> GetRun(std::int64_t id) = 0;
    virtual std::optional<std::string> Recording(std::int64_t id) = 0;
    // Games by score, best first, of runs submitted in the last `within_ms`
    // (0: all time).
    virtual std::vector<TopEntry> Top(std::int64_t within_ms, int limit, int offset) = 0;
    virtual QueueCounts Counts() = 0;

    // Applies `m` and writes it to the moderation log in one transaction.
    virtual Moderated Moderate(const Moderation& m) = 0;
    // The moderation log, newest first.
    virtual std::vector<ModerationEntry> ModerationLog(int limit) = 0;
    // Throws StoreUnavailable when the database does not answer.
    virtual void Ping() = 0;

    // Claims the oldest queued run that no live lease holds, for `lease_ms`.
    virtual std::optional<Job> Claim(std::int64_t lease_ms) = 0;
    // Writes the verdict and the games in one transaction, if `job` still
    // holds the latest claim and the run is still queued; false otherwise
    // (someone else's claim finished it or holds it now). Only the run's own
    // games go on the board (KeepOwnGames).
    virtual bool Finish(const Job& job, const Verdict& verdict) = 0;
    // Gives the run back to the queue without a verdict, to be claimed again
    // no sooner than `delay_ms` from now (the claim still counts as an
    // attempt). false when `job` no longer holds the claim.
    virtual bool Release(const Job& job, std::int64_t delay_ms) = 0;

    // The daily challenge. The games of the runs on `day`'s board, best
    // first, as Top.
    virtual std::vector<TopEntry> TopOfDay(std::int64_t day, int limit, int offset) = 0;
};

// A verdict's games that are this run's own. A game belongs to the earliest
// run (the lowest id) that holds it: a game an earlier run holds is left
// out; one a later run holds (a copy verified first) is taken over from it.
// A recording that held finished games and keeps none is refused
// `duplicate`, and so is a later run left with none.
struct OwnGames {
    Verdict verdict;
    std::vector<std::string> taken_over;   // fingerprints to take from later runs
    std::vector<std::int64_t> later_runs;  // the runs they are taken from
};
OwnGames KeepOwnGames(Verdict verdict, std::int64_t run,
                      const std::function<std::optional<std::int64_t>(const std::string&)>& holder);
extern const char* const kDuplicateReason;
extern const char* const kDuplicateMessage;

// Opens (creating if needed) the SQLite file at `path`.
std::unique_ptr<Store> OpenSqliteStore(const std::string& path);
// Connects to PostgreSQL with a libpq connection string or URI, and creates
// the tables if they are missing.
std::unique_ptr<Store> OpenPostgresStore(const std::string& connection);

// A fresh random claim token.
std::string NewClaimToken();

}  // namespace board
