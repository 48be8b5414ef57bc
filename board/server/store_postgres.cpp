// The PostgreSQL store, for several board servers and verifiers sharing one
// database. Each request takes a connection from a small pool (statements
// are prepared on each connection as it opens). A claim skips the rows other
// claims hold locked (FOR UPDATE SKIP LOCKED), so any number of verifiers
// take jobs side by side. Times come from the database's clock, so the
// machines' own clocks do not matter to leases.
//
// A database that stops answering never holds the board up: connections
// open with a connect timeout and TCP keep-alives, every statement has a
// deadline after which its socket is shut (a stopped server's kernel still
// takes the bytes, so nothing else would notice), and once the database has
// failed, requests are answered StoreUnavailable at once while one at a time
// tries it again.
#include <sys/socket.h>

#include <pqxx/pqxx>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "server/store.h"

namespace board {
namespace {

// Keeps runs, their recordings and their judged games in PostgreSQL. The public methods hand a
// lambda to With, which passes the Admit gate, takes or opens a connection, puts its socket under
// the Watchdog, runs the lambda and reports the outcome through Answered. A run enters the queue
// through AddRun, is leased by Claim under a token, and is judged by Finish or given back by
// Release with that same token. Moderation hides runs as lists are read and leaves their rows in
// place. The macro here is a literal pasted into the SQL; clock_timestamp moves on within a
// transaction, where now() would stand still.
#define NOW_MS "(extract(epoch from clock_timestamp()) * 1000)::bigint"

// Runs in full at every opening, so each statement must be harmless on a board that has its result
// already. The hidden column is added before runs_hidden, whose condition reads it. The unique
// index on fingerprint accepts many NULLs, so games brought over by kMigrate, which have none, do
// not clash. A leased run stays in state 'queued': only the lease columns tell it from a waiting
// one.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS runs (
  id BIGSERIAL PRIMARY KEY,
  name TEXT NOT NULL,
  size BIGINT NOT NULL,
  submitted_at BIGINT NOT NULL,
  state TEXT NOT NULL DEFAULT 'queued' CHECK (state IN ('queued', 'verified', 'refused')),
  reason TEXT,
  message TEXT,
  frames BIGINT,
  verified_at BIGINT,
  attempts INTEGER NOT NULL DEFAULT 0,
  lease_token TEXT,
  lease_until BIGINT NOT NULL DEFAULT 0,
  only_game INTEGER NOT NULL DEFAULT 0,
  input_frames BIGINT NOT NULL DEFAULT 0,
  address TEXT,
  hidden INTEGER NOT NULL DEFAULT 0
);
-- A board made before moderation.
ALTER TABLE runs ADD COLUMN IF NOT EXISTS hidden INTEGER NOT NULL DEFAULT 0;
CREATE TABLE IF NOT EXISTS recordings (
  run_id BIGINT PRIMARY KEY REFERENCES runs (id),
  bytes BYTEA NOT NULL
);
CREATE INDEX IF NOT EXISTS runs_queue ON runs (id) WHERE state = 'queued';
CREATE INDEX IF NOT EXISTS runs_queued_by_address ON runs (address, input_frames)
  WHERE state = 'queued';
CREATE INDEX IF NOT EXISTS runs_state ON runs (state);
CREATE TABLE IF NOT EXISTS games (
  run_id BIGINT NOT NULL REFERENCES runs (id),
  game INTEGER NOT NULL,
  score BIGINT NOT NULL,
  frames BIGINT NOT NULL,
  fingerprint TEXT,
  PRIMARY KEY (run_id, game)
);
-- The top lists walk this index in order (a run's id follows its submission).
DROP INDEX IF EXISTS games_score;
CREATE INDEX IF NOT EXISTS games_rank ON games (score DESC, run_id, game);
CREATE UNIQUE INDEX IF NOT EXISTS games_fingerprint ON games (fingerprint);
-- Moderation: runs hidden one by one, names whose every run is hidden, and
-- the log of every action.
CREATE INDEX IF NOT EXISTS runs_hidden ON runs (id) WHERE hidden <> 0;
CREATE INDEX IF NOT EXISTS runs_name ON runs (name);
CREATE TABLE IF NOT EXISTS hidden_names (
  name TEXT PRIMARY KEY,
  hidden_at BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS moderation (
  id BIGSERIAL PRIMARY KEY,
  at BIGINT NOT NULL,
  action TEXT NOT NULL,
  target TEXT NOT NULL,
  reason TEXT NOT NULL
);
)sql";

// The daily challenge, added to any board as it opens: which day's board a
// run is on.
constexpr const char* kDailySchema = R"sql(
CREATE TABLE IF NOT EXISTS daily_runs (
  run_id BIGINT PRIMARY KEY REFERENCES runs (id),
  day BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS daily_runs_day ON daily_runs (day, run_id);
)sql";

// Whether a run is hidden, itself or by its name (on a row of runs).
#define HIDDEN_RUN \
    "(runs.hidden <> 0 OR EXISTS (SELECT 1 FROM hidden_names h WHERE h.name = runs.name))"

// A board made before recordings left the runs table, and before queue
// costs and fingerprints.
constexpr const char* kMigrate = R"sql(
CREATE TABLE recordings (run_id BIGINT PRIMARY KEY REFERENCES runs (id), bytes BYTEA NOT NULL);
INSERT INTO recordings (run_id, bytes) SELECT id, recording FROM runs;
ALTER TABLE runs DROP COLUMN recording;
ALTER TABLE runs ADD COLUMN input_frames BIGINT NOT NULL DEFAULT 0;
ALTER TABLE runs ADD COLUMN address TEXT;
ALTER TABLE games ADD COLUMN fingerprint TEXT;
)sql";

// Any number may run at once: the first to take this lock creates the tables.
constexpr long long kSchemaLock = 2026121623;
// Submissions from one address take this lock (with the address's hash) so
// that its queue allowance is counted one at a time.
constexpr int kAddressLock = 20261217;

// Connection defaults; the operator's own settings in the string win.
constexpr std::pair<const char*, const char*> kConnectionDefaults[] = {
    {"connect_timeout", "3"},     {"keepalives", "1"},       {"keepalives_idle", "10"},
    {"keepalives_interval", "5"}, {"keepalives_count", "3"}, {"tcp_user_timeout", "10000"},
};
// A statement's deadline on the board's side, and the server's own limit.
constexpr auto kStatementDeadline = std::chrono::seconds(4);
// Making or bringing up to date the tables of a large board takes longer.
constexpr auto kSchemaDeadline = std::chrono::minutes(30);
// Three seconds is less than the board's own four, so a server that still works cancels a slow
// statement itself and the connection gets a proper error. The second setting ends a transaction
// left open by a board that went silent, which frees its locks.
constexpr const char* kSessionSettings =
    "SET statement_timeout = '3s'; SET idle_in_transaction_session_timeout = '10s'";
// After a failure, how long requests are refused before one tries again.
constexpr auto kRetryAfterFailure = std::chrono::milliseconds(500);

// Merges kConnectionDefaults into either form of connection string. In the key=value form they go
// in front, as connect_timeout=3 keepalives=1 and so on, followed by the operator's text. An empty
// string therefore gives the defaults alone.
std::string WithDefaults(const std::string& connection) {
    const bool uri =
        connection.rfind("postgresql://", 0) == 0 || connection.rfind("postgres://", 0) == 0;
    if (!uri) {
        std::string out;
        for (const auto& [key, value] : kConnectionDefaults)
            out += std::string(key) + "=" + value + " ";
        return out + connection;  // later settings win in a key=value string
    }
    // In a URI a default is added only if its key with '=' after it appears nowhere in the string.
    // The '=' matters: without it, a URI that sets only keepalives_idle would seem to set
    // keepalives too.
    std::string out = connection;
    // The first parameter added opens the query with '?' and the later ones follow with '&'. A URI
    // that has a query already starts at '&'.
    char separator = connection.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [key, value] : kConnectionDefaults) {
        if (connection.find(std::string(key) + "=") != std::string::npos) continue;
        out += separator + std::string(key) + "=" + value;
        separator = '&';
    }
    return out;
}

// Sets the session limits and prepares the statements that the store's methods call by name.
// Settings and prepared statements belong to one session, so every new connection needs this
// before its first work. The order of the parameters here must match the arguments at each
// exec_prepared.
void Prepare(pqxx::connection& c) {
    {
        // Without a transaction block, each SET holds for the rest of the session as soon as it
        // has run.
        pqxx::nontransaction w(c);
        w.exec(kSessionSettings);
    }
    c.prepare("add",
              "INSERT INTO runs (name, size, submitted_at, only_game, input_frames, address) "
              "VALUES ($1, $2, " NOW_MS ", $3, $4, $5) RETURNING id");
    c.prepare("add_recording", "INSERT INTO recordings (run_id, bytes) VALUES ($1, $2)");
    // The lock with two keys lives in a space apart from the single-key one of kSchemaLock, and is
    // freed when the transaction ends. Two addresses with the same hash merely wait for each
    // other.
    c.prepare("lock_address", "SELECT pg_advisory_xact_lock($1, hashtext($2))");
    c.prepare("queued_frames",
              "SELECT coalesce(sum(input_frames), 0) FROM runs WHERE state = 'queued'");
    c.prepare("queued_frames_of",
              "SELECT coalesce(sum(input_frames), 0) FROM runs WHERE state = 'queued' AND "
              "address = $1");
    // HIDDEN_RUN calls the table runs, so this query must not give it an alias.
    c.prepare("run",
              "SELECT id, name, state, submitted_at, size, reason, message, frames, "
              "only_game, " HIDDEN_RUN " FROM runs WHERE id = $1");
    c.prepare("run_games", "SELECT game, score, frames FROM games WHERE run_id = $1 ORDER BY game");
    c.prepare("recording", "SELECT bytes FROM recordings WHERE run_id = $1");
    // $1 is an age in milliseconds, with 0 for no limit: 3600000 keeps the runs of the last hour.
    // Hidden runs are dropped before LIMIT and OFFSET apply, so pages count visible games only. Of
    // equal scores the lower run id comes first.
    c.prepare("top",
              "SELECT r.name, g.score, g.frames, g.run_id, g.game, r.submitted_at FROM games g "
              "JOIN runs r ON r.id = g.run_id WHERE ($1 = 0 OR r.submitted_at >= " NOW_MS
              " - $1) AND r.hidden = 0 AND NOT EXISTS (SELECT 1 FROM hidden_names h WHERE "
              "h.name = r.name) "
              "ORDER BY g.score DESC, g.run_id, g.game LIMIT $2 OFFSET $3");
    // The hidden runs are few: counted apart and taken from the totals.
    c.prepare("counts",
              "WITH h AS (SELECT id, state FROM runs WHERE hidden <> 0 UNION SELECT id, state "
              "FROM runs WHERE name IN (SELECT name FROM hidden_names)) "
              "SELECT (SELECT count(*) FROM runs WHERE state = 'queued'), "
              "(SELECT count(*) FROM runs WHERE state = 'verified') - "
              "(SELECT count(*) FROM h WHERE state = 'verified'), "
              "(SELECT count(*) FROM runs WHERE state = 'refused') - "
              "(SELECT count(*) FROM h WHERE state = 'refused'), "
              "(SELECT count(*) FROM games) - (SELECT count(*) FROM games WHERE run_id IN "
              "(SELECT id FROM h)), (SELECT count(*) FROM h), "
              "coalesce((SELECT submitted_at FROM runs WHERE state = 'queued' ORDER BY id "
              "LIMIT 1), 0)");
    // Hiding a run that is hidden already still matches its row, so Moderate sees one affected row
    // for any run that exists.
    c.prepare("set_hidden", "UPDATE runs SET hidden = $1 WHERE id = $2");
    // A name hidden twice keeps the time of the first. The row also covers runs added later, since
    // readers look the name up in each query.
    c.prepare("hide_name", "INSERT INTO hidden_names (name, hidden_at) VALUES ($1, " NOW_MS
                           ") ON CONFLICT DO NOTHING");
    c.prepare("unhide_name", "DELETE FROM hidden_names WHERE name = $1");
    c.prepare("runs_of_name", "SELECT count(*) FROM runs WHERE name = $1");
    c.prepare("log_moderation",
              "INSERT INTO moderation (at, action, target, reason) VALUES (" NOW_MS
              ", $1, $2, $3) RETURNING id");
    c.prepare("moderation_log",
              "SELECT id, at, action, target, reason FROM moderation ORDER BY id DESC LIMIT $1");
    // A queued run is free when lease_until lies in the past; the default 0 is free at once. A
    // lease of 60000 taken at 1000000 lasts to 1060000, and from 1060001 the run can be claimed
    // again, so a verifier that died needs no cleanup. attempts counts claims, whether or not they
    // led to a verdict.
    c.prepare("claim",
              "UPDATE runs SET lease_token = $1, lease_until = " NOW_MS
              " + $2, attempts = attempts + 1 "
              "WHERE id = (SELECT id FROM runs WHERE state = 'queued' AND lease_until < " NOW_MS
              " ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED) RETURNING id, attempts, only_game, "
              "input_frames");
    // Matches only while the run is queued under this very token, so a verifier whose run was
    // claimed anew changes nothing. The address is cleared with the token: it serves the queue
    // allowance, which looks at queued runs alone.
    c.prepare(
        "finish",
        "UPDATE runs SET state = $1, reason = $2, message = $3, frames = $4, verified_at = " NOW_MS
        ", lease_token = NULL, address = NULL WHERE id = $5 AND state = 'queued' AND "
        "lease_token = $6");
    // The delay is written as a lease that nobody holds: with $1 = 30000 claims pass the run over
    // for thirty seconds. Its attempts stay counted.
    c.prepare("release", "UPDATE runs SET lease_token = NULL, lease_until = " NOW_MS
                         " + $1 WHERE id = $2 AND state = 'queued' AND "
                         "lease_token = $3");
    c.prepare("holder", "SELECT run_id FROM games WHERE fingerprint = $1");
    c.prepare("take_game", "DELETE FROM games WHERE fingerprint = $1");
    // Refuses a verified run only when its last game is gone; one that has games left keeps its
    // place with those.
    c.prepare("refuse_emptied",
              "UPDATE runs SET state = 'refused', reason = $1, message = $2 WHERE id = $3 AND "
              "state = 'verified' AND NOT EXISTS (SELECT 1 FROM games WHERE run_id = $3)");
    c.prepare("add_daily", "INSERT INTO daily_runs (run_id, day) VALUES ($1, $2)");
    // Starts from daily_runs, so a run without a row there does not show. The columns stand in the
    // same order as in top, since TopOfDay reads them by position.
    c.prepare(
        "top_of_day",
        "SELECT r.name, g.score, g.frames, g.run_id, g.game, r.submitted_at FROM daily_runs d "
        "JOIN games g ON g.run_id = d.run_id JOIN runs r ON r.id = d.run_id WHERE d.day = $1 "
        "AND r.hidden = 0 AND NOT EXISTS (SELECT 1 FROM hidden_names h WHERE h.name = r.name) "
        "ORDER BY g.score DESC, g.run_id, g.game LIMIT $2 OFFSET $3");
    c.prepare("add_game",
              "INSERT INTO games (run_id, game, score, frames, fingerprint) VALUES ($1, $2, $3, "
              "$4, $5)");
}

// NULL reads as an empty string: a run still in the queue has neither reason nor message.
std::string TextOf(const pqxx::field& f) {
    return f.is_null() ? std::string() : f.as<std::string>();
}
// NULL reads as 0, so the caller cannot tell it from a stored 0. A run still in the queue shows 0
// frames this way.
std::int64_t IntOf(const pqxx::field& f) {
    return f.is_null() ? 0 : f.as<std::int64_t>();
}

// Shuts down the socket of a statement that is past its deadline, so that
// the thread waiting on it gets an error at once.
class Watchdog {
public:
    Watchdog() : thread_([this] { Run(); }) {}
    // The flag is set under the mutex, so Run cannot miss it between its check and its wait. The
    // join keeps the other members alive until the thread has stopped using them.
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    // The thread holds a pointer to this object, so it must stay where it was made.
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // While the returned ticket is watched, `socket` is shut at `deadline`.
    std::uint64_t Watch(int socket, std::chrono::steady_clock::time_point deadline) {
        std::lock_guard lock(mutex_);
        // Tickets start at 1, which leaves 0 free to mean "not watched" in With. They are the key
        // instead of the socket because the system reuses descriptor numbers.
        watched_[++tickets_] = {socket, deadline};
        return tickets_;
    }
    // Once this returns, the socket is not touched again.
    void Unwatch(std::uint64_t ticket) {
        std::lock_guard lock(mutex_);
        // Does nothing for a ticket that Run has dropped after shutting its socket.
        watched_.erase(ticket);
    }

private:
    void Run() {
        // The mutex is let go only during the wait. Unwatch thus waits out a pass that is under
        // way, and its caller may then close the socket or hand it on.
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            // Watch does not wake the thread, so deadlines are looked at every 100 ms and a socket
            // may be shut about that much late. A spurious wake costs one more pass and nothing
            // else.
            wake_.wait_for(lock, std::chrono::milliseconds(100));
            const auto now = std::chrono::steady_clock::now();
            for (auto it = watched_.begin(); it != watched_.end();) {
                if (it->second.second <= now) {
                    // shutdown makes the blocked read fail but leaves the descriptor with its pqxx
                    // connection. Closing it here would free the number for another file while
                    // that connection still used it.
                    shutdown(it->second.first, SHUT_RDWR);
                    it = watched_.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::uint64_t tickets_ = 0;
    std::map<std::uint64_t, std::pair<int, std::chrono::steady_clock::time_point>> watched_;
    // Declared last, so that the mutex, the flag and the map exist before the thread starts to use
    // them.
    std::thread thread_;
};

// Threads may share one store. Each call has a connection to itself while it runs; the pool and
// the health flags are shared, each under a mutex of its own. No rows are kept between calls, so
// stores on several machines see each other's commits.
class PostgresStore final : public Store {
public:
    // The tables are made or migrated before the store can serve a request, so a database out of
    // reach makes the constructor throw.
    explicit PostgresStore(const std::string& connection) : connection_(WithDefaults(connection)) {
        With(kSchemaDeadline, [](pqxx::connection& c) {
            pqxx::work w(c);
            // Lifts the session's three-second limit for this transaction alone. The connection
            // goes to the pool afterwards with the limit back in force.
            w.exec("SET LOCAL statement_timeout = 0");
            w.exec("SELECT pg_advisory_xact_lock(" + std::to_string(kSchemaLock) + ")");
            // Looked up only once the lock is granted: a second server that waited for it finds
            // the old column gone and skips the migration.
            const auto old = w.exec(
                "SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema() "
                "AND table_name = 'runs' AND column_name = 'recording'");
            if (!old.empty()) w.exec(kMigrate);
            w.exec(kSchema);
            w.exec(kDailySchema);
            w.commit();
            // With keeps the result in a variable, so the work has to return a value even when
            // nobody reads it.
            return 0;
        });
    }

    // Checks the allowances and stores the run, its recording and its day in one transaction. An
    // early return leaves it uncommitted, which rolls it back and frees the address lock. A limit
    // of 0 or less is not checked.
    Added AddRun(const NewRun& run, const QueueLimits& limits) override {
        return With([&](pqxx::connection& c) -> Added {
            pqxx::work w(c);
            if (limits.per_address_frames > 0) {
                // Without this, two submissions from one address could read the same sum, neither
                // seeing the other's uncommitted row, and both would pass.
                w.exec_prepared("lock_address", kAddressLock, run.address);
                const auto r = w.exec_prepared("queued_frames_of", run.address);
                // An allowance may be filled exactly: with 900 frames queued and a limit of 1000,
                // a run of 100 is taken and one of 101 is not.
                if (IntOf(r[0][0]) + run.frames > limits.per_address_frames)
                    return {Added::Outcome::kAddressFull};
            }
            if (limits.total_frames > 0) {
                const auto r = w.exec_prepared("queued_frames");
                if (IntOf(r[0][0]) + run.frames > limits.total_frames)
                    return {Added::Outcome::kQueueFull};
            }
            const auto r =
                w.exec_prepared("add", run.name, static_cast<std::int64_t>(run.recording.size()),
                                run.only_game, run.frames, run.address);
            const std::int64_t id = r[0][0].as<std::int64_t>();
            // Comes after the run's own row, which the recording refers to.
            w.exec_prepared("add_recording", id,
                            pqxx::binarystring(run.recording.data(), run.recording.size()));
            // A negative day means that the run is on no daily board; 0 is a day like any other.
            if (run.daily_day >= 0) w.exec_prepared("add_daily", id, run.daily_day);
            w.commit();
            return {Added::Outcome::kAdded, id};
        });
    }

    // Finds hidden runs as well and says so in info.hidden; an unknown id gives nullopt. The
    // fingerprints of the games are left empty, as the query does not fetch them.
    std::optional<RunInfo> GetRun(std::int64_t id) override {
        return With([&](pqxx::connection& c) -> std::optional<RunInfo> {
            pqxx::read_transaction w(c);
            const auto r = w.exec_prepared("run", id);
            if (r.empty()) return std::nullopt;
            RunInfo info;
            info.id = IntOf(r[0][0]);
            info.name = TextOf(r[0][1]);
            info.state = TextOf(r[0][2]);
            info.submitted_at_ms = IntOf(r[0][3]);
            info.size = IntOf(r[0][4]);
            info.reason = TextOf(r[0][5]);
            info.message = TextOf(r[0][6]);
            info.frames = IntOf(r[0][7]);
            info.only_game = static_cast<int>(IntOf(r[0][8]));
            info.hidden = r[0][9].as<bool>();
            for (const auto& row : w.exec_prepared("run_games", id)) {
                info.games.push_back(
                    {static_cast<int>(IntOf(row[0])), IntOf(row[1]), IntOf(row[2]), {}});
            }
            return info;
        });
    }

    std::optional<std::string> Recording(std::int64_t id) override {
        return With([&](pqxx::connection& c) -> std::optional<std::string> {
            pqxx::read_transaction w(c);
            const auto r = w.exec_prepared("recording", id);
            if (r.empty()) return std::nullopt;
            return pqxx::binarystring(r[0][0]).str();
        });
    }

    std::vector<TopEntry> Top(std::int64_t within_ms, int limit, int offset) override {
        return With([&](pqxx::connection& c) {
            pqxx::read_transaction w(c);
            std::vector<TopEntry> entries;
            for (const auto& row : w.exec_prepared("top", within_ms, limit, offset)) {
                entries.push_back({TextOf(row[0]), IntOf(row[1]), IntOf(row[2]), IntOf(row[3]),
                                   static_cast<int>(IntOf(row[4])), IntOf(row[5])});
            }
            return entries;
        });
    }

    QueueCounts Counts() override {
        return With([&](pqxx::connection& c) {
            pqxx::read_transaction w(c);
            const auto r = w.exec_prepared("counts");
            // In order: queued, verified, refused, games, hidden runs, and the submission time of
            // the oldest queued run, 0 when the queue is empty. The queued count includes hidden
            // runs, while the next three leave them out.
            return QueueCounts{IntOf(r[0][0]), IntOf(r[0][1]), IntOf(r[0][2]),
                               IntOf(r[0][3]), IntOf(r[0][4]), IntOf(r[0][5])};
        });
    }

    // The action and its log entry share one transaction, so neither is kept without the other.
    // found stays false only for a single run whose id does not exist. A name may be hidden before
    // it has any run, and then runs is 0.
    Moderated Moderate(const Moderation& m) override {
        return With([&](pqxx::connection& c) -> Moderated {
            pqxx::work w(c);
            Moderated done;
            const bool by_name = m.action == Moderation::Action::kHideName ||
                                 m.action == Moderation::Action::kUnhideName;
            if (by_name) {
                w.exec_prepared(
                    m.action == Moderation::Action::kHideName ? "hide_name" : "unhide_name",
                    m.name);
                done.runs = IntOf(w.exec_prepared("runs_of_name", m.name)[0][0]);
            } else {
                const auto r = w.exec_prepared(
                    "set_hidden", m.action == Moderation::Action::kHide ? 1 : 0, m.run);
                // Leaving here rolls back, so an action on an unknown run is not logged.
                if (r.affected_rows() != 1) return done;
                done.runs = 1;
            }
            const auto r = w.exec_prepared("log_moderation", ActionName(m.action),
                                           by_name ? m.name : std::to_string(m.run), m.reason);
            done.entry = IntOf(r[0][0]);
            w.commit();
            done.found = true;
            return done;
        });
    }

    std::vector<ModerationEntry> ModerationLog(int limit) override {
        return With([&](pqxx::connection& c) {
            pqxx::read_transaction w(c);
            std::vector<ModerationEntry> entries;
            for (const auto& row : w.exec_prepared("moderation_log", limit)) {
                entries.push_back(
                    {IntOf(row[0]), IntOf(row[1]), TextOf(row[2]), TextOf(row[3]), TextOf(row[4])});
            }
            return entries;
        });
    }

    // Goes through With like any other request, so it throws StoreUnavailable while the database
    // is failing, and can be the one request that tries it again.
    void Ping() override {
        With([](pqxx::connection& c) {
            pqxx::nontransaction w(c);
            w.exec("SELECT 1");
            return 0;
        });
    }

    // Takes the lease and reads the recording in one transaction: if the read fails, the rollback
    // also undoes the lease and the counted attempt. nullopt means that no run was free.
    std::optional<Job> Claim(std::int64_t lease_ms) override {
        return With([&](pqxx::connection& c) -> std::optional<Job> {
            Job job;
            job.token = NewClaimToken();
            pqxx::work w(c);
            const auto r = w.exec_prepared("claim", job.token, lease_ms);
            if (r.empty()) return std::nullopt;
            job.id = IntOf(r[0][0]);
            job.attempts = static_cast<int>(IntOf(r[0][1]));
            job.only_game = static_cast<int>(IntOf(r[0][2]));
            job.frames = IntOf(r[0][3]);
            const auto bytes = w.exec_prepared("recording", job.id);
            if (!bytes.empty()) job.recording = pqxx::binarystring(bytes[0][0]).str();
            w.commit();
            return job;
        });
    }

    // Two copies finished at once both find the other's games missing; the
    // unique index refuses the second, whose verifier tries again and then
    // finds the first's.
    bool Finish(const Job& job, const Verdict& verdict) override {
        return With([&](pqxx::connection& c) {
            pqxx::work w(c);
            // Decides which games stay before anything is written. A verified verdict can come
            // back as refused when every game is held by an earlier run, so the steps below work
            // from kept and not from the argument.
            const OwnGames own = KeepOwnGames(verdict, job.id, [&](const std::string& fingerprint) {
                const auto r = w.exec_prepared("holder", fingerprint);
                return r.empty() ? std::nullopt : std::optional(IntOf(r[0][0]));
            });
            const Verdict& kept = own.verdict;
            // Comes before the changes to the games, as it shows whether the claim still holds.
            const auto r = w.exec_prepared(
                "finish", kept.verified ? "verified" : "refused", kept.reason, kept.message,
                static_cast<std::int64_t>(kept.frames), job.id, job.token);
            if (r.affected_rows() != 1) return false;  // the transaction rolls back unfinished
            // The old rows go before the new ones are added, because the unique index allows a
            // fingerprint one row.
            for (const std::string& fingerprint : own.taken_over)
                w.exec_prepared("take_game", fingerprint);
            for (const GameResult& g : kept.games) {
                w.exec_prepared("add_game", job.id, g.game, g.score, g.frames, g.fingerprint);
            }
            // Has to follow the removals: only then does it show which of the later runs have no
            // game left.
            for (const std::int64_t later : own.later_runs)
                w.exec_prepared("refuse_emptied", kDuplicateReason, kDuplicateMessage, later);
            w.commit();
            return true;
        });
    }

    // false means that this claim no longer holds the run: another has taken it since, or it is
    // judged already.
    bool Release(const Job& job, std::int64_t delay_ms) override {
        return With([&](pqxx::connection& c) {
            pqxx::work w(c);
            const auto r = w.exec_prepared("release", delay_ms, job.id, job.token);
            w.commit();
            return r.affected_rows() == 1;
        });
    }

    std::vector<TopEntry> TopOfDay(std::int64_t day, int limit, int offset) override {
        return With([&](pqxx::connection& c) {
            pqxx::read_transaction w(c);
            std::vector<TopEntry> entries;
            for (const auto& row : w.exec_prepared("top_of_day", day, limit, offset)) {
                entries.push_back({TextOf(row[0]), IntOf(row[1]), IntOf(row[2]), IntOf(row[3]),
                                   static_cast<int>(IntOf(row[4])), IntOf(row[5])});
            }
            return entries;
        });
    }

private:
    // Runs `work` on a pooled connection, under the statement deadline. A
    // connection that failed is closed, not pooled again; a database out of
    // reach is StoreUnavailable.
    template <typename Work>
    auto With(Work&& work) -> decltype(work(std::declval<pqxx::connection&>())) {
        return With(kStatementDeadline, std::forward<Work>(work));
    }

    // The deadline runs for the whole of work, and for Prepare on a new connection, not for each
    // statement apart. The pool has no set size and grows to the number of connections in use at
    // once. The result must not refer to the connection, which may serve another request by the
    // time the caller has it.
    template <typename Work>
    auto With(std::chrono::steady_clock::duration deadline, Work&& work)
        -> decltype(work(std::declval<pqxx::connection&>())) {
        // Stands outside the try: a request refused here has not reached the database and must not
        // change what is known of its health.
        Admit();
        std::unique_ptr<pqxx::connection> c;
        {
            // Held only to take a connection, not during the work, so a slow query does not keep
            // others from the pool.
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                c = std::move(idle_.back());
                idle_.pop_back();
            }
        }
        std::uint64_t ticket = 0;
        // Must run while c is still open. If the socket were closed first, its number could pass
        // to another connection and the watchdog would shut that one. Setting the ticket to 0
        // makes a second call do nothing.
        const auto unwatch = [&] {
            if (ticket != 0) watchdog_.Unwatch(ticket);
            ticket = 0;
        };
        try {
            const bool fresh = !c;
            // A connection being opened has no socket to watch yet, so this step is bounded by
            // connect_timeout instead of the deadline.
            if (fresh) c = std::make_unique<pqxx::connection>(connection_);
            ticket = watchdog_.Watch(c->sock(), std::chrono::steady_clock::now() + deadline);
            if (fresh) Prepare(*c);
            auto result = work(*c);
            unwatch();
            Answered(true);
            std::lock_guard lock(mutex_);
            // Only a success gets here. After an exception c is destroyed on leaving the function,
            // which closes the connection even if just one statement had failed.
            idle_.push_back(std::move(c));
            return result;
        } catch (const pqxx::broken_connection& e) {
            unwatch();
            Answered(false);
            throw StoreUnavailable(std::string("the database is out of reach: ") + e.what());
        } catch (const pqxx::in_doubt_error& e) {
            // The connection broke during the commit, so nobody knows whether the changes were
            // kept. The caller gets the same exception type as for work that surely was not.
            unwatch();
            Answered(false);
            throw StoreUnavailable(std::string("the database connection was lost: ") + e.what());
        } catch (const pqxx::sql_error& e) {
            unwatch();
            // Class 08 (connection), 57 (a statement cancelled at its limit,
            // the server shutting down): try later.
            const std::string state = e.sqlstate();
            // Tests the first two characters: 57014, a cancelled statement, matches. 23505, a
            // breach of a unique index, does not and goes to the caller as it is.
            if (state.rfind("08", 0) == 0 || state.rfind("57", 0) == 0) {
                Answered(false);
                throw StoreUnavailable(std::string("the database is restarting: ") + e.what());
            }
            // The server replied, if only to reject the statement, so it counts as working.
            Answered(true);
            throw;
        } catch (...) {
            // Whatever was thrown, Answered must be called: a probe that left probing_ set would
            // have every later request refused.
            unwatch();
            Answered(true);
            throw;
        }
    }

    // While the database is failing, one request at a time tries it (every
    // kRetryAfterFailure); the others are refused at once.
    void Admit() {
        std::lock_guard lock(health_mutex_);
        if (!failing_) return;
        // After a failure noted at time t, requests are refused until t + 500 ms. The first one
        // from then on sets probing_ and goes through, while the others are still refused until
        // Answered is called.
        if (probing_ || std::chrono::steady_clock::now() < retry_at_) {
            throw StoreUnavailable("the database did not answer a moment ago");
        }
        probing_ = true;
    }

    // A success opens the gate to everyone at once. A failure starts the 500 ms from the moment it
    // is noticed, not from the start of the request.
    void Answered(bool ok) {
        std::lock_guard lock(health_mutex_);
        probing_ = false;
        failing_ = !ok;
        if (!ok) retry_at_ = std::chrono::steady_clock::now() + kRetryAfterFailure;
    }

    std::string connection_;
    std::mutex mutex_;
    // Guarded by mutex_. Connections are taken from the back, so the one used last goes out first.
    std::vector<std::unique_ptr<pqxx::connection>> idle_;
    // Guards the three members below. It is never held together with mutex_ on the way in, and
    // neither is held during database work.
    std::mutex health_mutex_;
    bool failing_ = false;
    bool probing_ = false;
    std::chrono::steady_clock::time_point retry_at_;
    // Declared last, so it is destroyed first: its thread has ended before the pooled connections
    // close their sockets.
    Watchdog watchdog_;
};

}  // namespace

std::unique_ptr<Store> OpenPostgresStore(const std::string& connection) {
    return std::make_unique<PostgresStore>(connection);
}

}  // namespace board
