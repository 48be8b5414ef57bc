// The SQLite store, for one machine. One connection writes, under a mutex;
// reads take connections of their own from a small pool, so in WAL mode
// they go on while a write waits for the file's lock (another process, a
// slow disk). Several processes may share the file (a board server and
// separate verifiers): a claim is a single UPDATE under SQLite's write lock.
// Every commit is checked and synced before it is reported: a run is
// acknowledged only once it is on disk.
#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <unordered_map>

#include "server/store.h"

namespace board {
namespace {

// Keeps runs, their recordings and their judged games in one SQLite file. Methods that write lock
// write_mutex_ and use the single writer_, for several steps inside Connection::Transaction;
// methods that only read borrow a connection through Reader. Either way a Use binds and steps a
// statement that its Connection prepared at first use and keeps. A run enters the queue through
// AddRun, is leased by Claim under a token, and is judged by Finish or given back by Release with
// that same token. The schema here runs at every opening, so each statement must be harmless on a
// board that has its result already.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS runs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  size INTEGER NOT NULL,
  submitted_at INTEGER NOT NULL,
  state TEXT NOT NULL DEFAULT 'queued' CHECK (state IN ('queued', 'verified', 'refused')),
  reason TEXT,
  message TEXT,
  frames INTEGER,
  verified_at INTEGER,
  attempts INTEGER NOT NULL DEFAULT 0,
  lease_token TEXT,
  lease_until INTEGER NOT NULL DEFAULT 0,
  only_game INTEGER NOT NULL DEFAULT 0,
  input_frames INTEGER NOT NULL DEFAULT 0,
  address TEXT,
  hidden INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS recordings (
  run_id INTEGER PRIMARY KEY REFERENCES runs (id),
  bytes BLOB NOT NULL
);
CREATE INDEX IF NOT EXISTS runs_queue ON runs (id) WHERE state = 'queued';
CREATE INDEX IF NOT EXISTS runs_queued_by_address ON runs (address, input_frames)
  WHERE state = 'queued';
CREATE INDEX IF NOT EXISTS runs_state ON runs (state);
CREATE TABLE IF NOT EXISTS games (
  run_id INTEGER NOT NULL REFERENCES runs (id),
  game INTEGER NOT NULL,
  score INTEGER NOT NULL,
  frames INTEGER NOT NULL,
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
  hidden_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS moderation (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at INTEGER NOT NULL,
  action TEXT NOT NULL,
  target TEXT NOT NULL,
  reason TEXT NOT NULL
);
)sql";

// The daily challenge, added to any board as it opens: which day's board a
// run is on.
constexpr const char* kDailySchema = R"sql(
CREATE TABLE IF NOT EXISTS daily_runs (
  run_id INTEGER PRIMARY KEY REFERENCES runs (id),
  day INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS daily_runs_day ON daily_runs (day, run_id);
)sql";

// A board made before recordings left the runs table, and before queue
// costs and fingerprints: brought to the schema above in one transaction.
constexpr const char* kMigrate = R"sql(
CREATE TABLE recordings (run_id INTEGER PRIMARY KEY REFERENCES runs (id), bytes BLOB NOT NULL);
INSERT INTO recordings (run_id, bytes) SELECT id, recording FROM runs;
ALTER TABLE runs DROP COLUMN recording;
ALTER TABLE runs ADD COLUMN input_frames INTEGER NOT NULL DEFAULT 0;
ALTER TABLE runs ADD COLUMN address TEXT;
ALTER TABLE games ADD COLUMN fingerprint TEXT;
)sql";
// A board made before moderation.
constexpr const char* kMigrateHidden =
    "ALTER TABLE runs ADD COLUMN hidden INTEGER NOT NULL DEFAULT 0";

// Whether a run is hidden, itself or by its name (on a row of runs).
#define HIDDEN_RUN \
    "(runs.hidden <> 0 OR EXISTS (SELECT 1 FROM hidden_names h WHERE h.name = runs.name))"
// The hidden runs, with their states.
#define HIDDEN_RUNS                                                                  \
    "SELECT id, state FROM runs WHERE hidden <> 0 UNION SELECT id, state FROM runs " \
    "WHERE name IN (SELECT name FROM hidden_names)"

// Parameters are numbered so that one value can stand in several places and be bound once, as ?2
// is in kClaim. The numbers must match the positions in the Use calls below.
constexpr const char* kAddRun =
    "INSERT INTO runs (name, size, submitted_at, only_game, input_frames, address) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) RETURNING id";
constexpr const char* kAddRecording = "INSERT INTO recordings (run_id, bytes) VALUES (?1, ?2)";
constexpr const char* kQueuedFrames =
    "SELECT coalesce(sum(input_frames), 0) FROM runs WHERE state = 'queued'";
constexpr const char* kQueuedFramesOf =
    "SELECT coalesce(sum(input_frames), 0) FROM runs WHERE state = 'queued' AND address = ?1";
// HIDDEN_RUN calls the table runs, so no alias may be given here. GetRun reads the columns by
// position.
constexpr const char* kRun =
    "SELECT id, name, state, submitted_at, size, reason, message, frames, only_game, " HIDDEN_RUN
    " FROM runs WHERE id = ?1";
constexpr const char* kRunGames =
    "SELECT game, score, frames FROM games WHERE run_id = ?1 ORDER BY game";
constexpr const char* kRecording = "SELECT bytes FROM recordings WHERE run_id = ?1";
// The games in rank order, each run looked up by its id: a join would have
// SQLite build a Bloom filter over every run for each page.
constexpr const char* kTop =
    "SELECT name, score, frames, run_id, game, submitted_at FROM (SELECT g.score, g.frames, "
    "g.run_id, g.game, (SELECT submitted_at FROM runs WHERE id = g.run_id) AS submitted_at, "
    "(SELECT name FROM runs WHERE id = g.run_id) AS name, "
    "(SELECT " HIDDEN_RUN
    " FROM runs WHERE id = g.run_id) AS hidden FROM games g "
    "ORDER BY g.score DESC, g.run_id, g.game) WHERE submitted_at >= ?1 AND NOT hidden "
    "LIMIT ?2 OFFSET ?3";
// The hidden runs are few: counted apart and taken from the totals.
constexpr const char* kCounts =
    "WITH h AS (" HIDDEN_RUNS
    ") SELECT (SELECT count(*) FROM runs WHERE state = 'queued'), "
    "(SELECT count(*) FROM runs WHERE state = 'verified') - "
    "(SELECT count(*) FROM h WHERE state = 'verified'), "
    "(SELECT count(*) FROM runs WHERE state = 'refused') - "
    "(SELECT count(*) FROM h WHERE state = 'refused'), "
    "(SELECT count(*) FROM games) - (SELECT count(*) FROM games WHERE run_id IN (SELECT id FROM "
    "h)), (SELECT count(*) FROM h), "
    "coalesce((SELECT submitted_at FROM runs WHERE state = 'queued' ORDER BY id LIMIT 1), 0)";
// SQLite counts a matched row as changed even if the flag had this value before. Moderate relies
// on that to tell an unknown run from one hidden already.
constexpr const char* kSetHidden = "UPDATE runs SET hidden = ?1 WHERE id = ?2";
// A second hiding leaves the first time in place, and is no error.
constexpr const char* kHideName =
    "INSERT INTO hidden_names (name, hidden_at) VALUES (?1, ?2) ON CONFLICT DO NOTHING";
constexpr const char* kUnhideName = "DELETE FROM hidden_names WHERE name = ?1";
constexpr const char* kRunsOfName = "SELECT count(*) FROM runs WHERE name = ?1";
constexpr const char* kLogModeration =
    "INSERT INTO moderation (at, action, target, reason) VALUES (?1, ?2, ?3, ?4) RETURNING id";
constexpr const char* kModerationLog =
    "SELECT id, at, action, target, reason FROM moderation ORDER BY id DESC LIMIT ?1";
// With ?2 = 5000 and ?3 = 60000 the lease lasts to 65000, and the run is free again from 65001.
// The lowest free id goes first, so a run whose lease ran out returns to its old place and not to
// the end of the queue.
constexpr const char* kClaim =
    "UPDATE runs SET lease_token = ?1, lease_until = ?2 + ?3, attempts = attempts + 1 "
    "WHERE id = (SELECT id FROM runs WHERE state = 'queued' AND lease_until < ?2 ORDER BY id "
    "LIMIT 1) RETURNING id, attempts, only_game, input_frames";
// The token in the condition makes a late verdict miss: once the run has been claimed anew, its
// row carries another token. Only queued runs keep an address, since the allowance per address
// counts no others.
constexpr const char* kFinish =
    "UPDATE runs SET state = ?1, reason = ?2, message = ?3, frames = ?4, verified_at = ?5, "
    "lease_token = NULL, address = NULL WHERE id = ?6 AND state = 'queued' AND lease_token = ?7";
// ?1 is a point in time, which Release works out from the delay. The token becomes NULL, which
// equals nothing, so releasing the same claim twice matches no row the second time.
constexpr const char* kRelease =
    "UPDATE runs SET lease_token = NULL, lease_until = ?1 "
    "WHERE id = ?2 AND state = 'queued' AND lease_token = ?3";
// Gives one row at most, as the index on fingerprint is unique. Migrated games have NULL there and
// are not found.
constexpr const char* kHolder = "SELECT run_id FROM games WHERE fingerprint = ?1";
constexpr const char* kTakeGame = "DELETE FROM games WHERE fingerprint = ?1";
// The condition on games spares a run that lost some of its games but not all.
constexpr const char* kRefuseEmptied =
    "UPDATE runs SET state = 'refused', reason = ?1, message = ?2 WHERE id = ?3 AND "
    "state = 'verified' AND NOT EXISTS (SELECT 1 FROM games WHERE run_id = ?3)";
constexpr const char* kAddDaily = "INSERT INTO daily_runs (run_id, day) VALUES (?1, ?2)";
// Only one day's runs take part in the join, and a run without a row in daily_runs does not show.
// Equal scores are ordered by run id, as in kTop.
constexpr const char* kTopOfDay =
    "SELECT r.name, g.score, g.frames, g.run_id, g.game, r.submitted_at FROM daily_runs d "
    "JOIN games g ON g.run_id = d.run_id JOIN runs r ON r.id = d.run_id WHERE d.day = ?1 "
    "AND r.hidden = 0 AND NOT EXISTS (SELECT 1 FROM hidden_names h WHERE h.name = r.name) "
    "ORDER BY g.score DESC, g.run_id, g.game LIMIT ?2 OFFSET ?3";
constexpr const char* kAddGame =
    "INSERT INTO games (run_id, game, score, frames, fingerprint) VALUES (?1, ?2, ?3, ?4, ?5)";

// How long a statement waits for another connection's lock before the
// request is answered 503.
constexpr int kWriteWaitMs = 5000;
// In WAL mode a reader does not wait for a writer, so this limit matters only for rarer locks,
// such as the one held while the log is being recovered.
constexpr int kReadWaitMs = 2000;

// Wall-clock milliseconds since 1970. The values are stored, then compared by other processes and
// after restarts, which a steady clock would not allow. Setting the machine's clock therefore
// moves the leases as well.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A locked, full or failing database can be tried again later; anything else
// is a fault of the board's own.
[[noreturn]] void Fail(sqlite3* db, int rc) {
    // Read before anything else, since the message belongs to the connection's latest call and
    // another call would replace it.
    const std::string why = std::string("sqlite: ") + sqlite3_errmsg(db);
    // The low byte is the primary code, and extended codes add detail above it: a failed sync is
    // 1034, and 1034 & 0xFF is 10, SQLITE_IOERR. The mask treats both kinds alike.
    switch (rc & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY:
            throw StoreUnavailable(why);
        default:
            throw std::runtime_error(why);
    }
}

// Owns one prepared statement. It has to be destroyed before its connection is closed, which the
// destructor of Connection sees to.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        // Compiles only the first statement in sql, as the pointer to the rest is not asked for;
        // scripts go through Connection::Exec. The flag tells SQLite that the statement will be
        // kept for long.
        const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
        if (rc != SQLITE_OK) Fail(db, rc);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Binds values to a statement and steps it; resets it when done.
class Use {
public:
    explicit Use(Statement& statement) : s_(statement.get()) {}
    // The reset ends the statement's hold on its snapshot; otherwise an idle reader would keep
    // SQLite from recycling the log. Clearing the bindings frees the copied values, whole
    // recordings among them, and keeps an old value from reaching the next use. The code returned
    // by the reset is ignored because Step has reported any error already.
    ~Use() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    // Binding calls return the Use so that they can be chained. Positions count from 1 here, while
    // the columns of IntAt, TextAt and BlobAt count from 0.
    Use& Int(int at, std::int64_t v) { return Check(sqlite3_bind_int64(s_, at, v)); }
    // SQLITE_TRANSIENT has SQLite copy the bytes at once. The string may be a temporary, like the
    // one made from ActionName's result, and be gone before Step.
    Use& Text(int at, const std::string& v) {
        return Check(
            sqlite3_bind_text(s_, at, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    }
    Use& Blob(int at, const std::string& v) {
        return Check(sqlite3_bind_blob64(s_, at, v.data(), v.size(), SQLITE_TRANSIENT));
    }
    // true: a row is ready.
    bool Step() {
        const int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        Fail(sqlite3_db_handle(s_), rc);
    }
    // Steps to the statement's end (a write's RETURNING row read already).
    void Finish() {
        while (Step()) {
        }
    }
    // NULL reads as 0. Like the two readers below, it is good only after Step has returned true.
    std::int64_t IntAt(int col) { return sqlite3_column_int64(s_, col); }
    std::string TextAt(int col) {
        // The text is fetched before its length, because fetching may convert the value and the
        // length must be that of the converted form. With an explicit length, a NUL inside the
        // text does not cut it short.
        const auto* text = sqlite3_column_text(s_, col);
        return text == nullptr
                   ? std::string()
                   : std::string(reinterpret_cast<const char*>(text),
                                 static_cast<std::size_t>(sqlite3_column_bytes(s_, col)));
    }
    std::string BlobAt(int col) {
        // SQLite returns a null pointer for a blob of no bytes as well as for NULL, so both read
        // as an empty string.
        const auto* data = static_cast<const char*>(sqlite3_column_blob(s_, col));
        return data == nullptr
                   ? std::string()
                   : std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(s_, col)));
    }

private:
    // Binding fails mostly through a mistake in the code, such as a position the statement does
    // not have. It is therefore a runtime_error and not StoreUnavailable, which would invite
    // another try.
    Use& Check(int rc) {
        if (rc != SQLITE_OK) throw std::runtime_error("sqlite: cannot bind a value");
        return *this;
    }
    sqlite3_stmt* s_;
};

// One connection and the statements prepared on it, each at first use.
class Connection {
public:
    Connection(const std::string& path, bool write) {
        // A reader can neither write nor create the file, so the writer has to be opened first.
        // NOMUTEX turns off SQLite's own locking of the connection: one thread at a time may use
        // it, which write_mutex_ and Reader ensure.
        const int flags =
            (write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
            SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            // A failed open usually still gives a handle, which holds the message and has to be
            // closed. That is done here because the destructor does not run when a constructor
            // throws.
            const std::string why = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw std::runtime_error("cannot open " + path + ": " + why);
        }
        // SQLite retries a locked database for this long before the call returns SQLITE_BUSY,
        // which Fail turns into StoreUnavailable.
        sqlite3_busy_timeout(db_, write ? kWriteWaitMs : kReadWaitMs);
    }
    // The statements go first: sqlite3_close refuses a connection that still has some and would
    // leave it open.
    ~Connection() {
        statements_.clear();
        sqlite3_close(db_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The key is the pointer, not the text, so sql must be a constant that outlives the
    // connection. Each Statement has its own place on the heap, so the reference stays good when
    // the map grows.
    Statement& operator[](const char* sql) {
        auto& statement = statements_[sql];
        // If preparing throws, the empty entry stays in the map and the next use tries again.
        if (!statement) statement = std::make_unique<Statement>(db_, sql);
        return *statement;
    }

    // Runs a script of several statements and stops at the first that fails; the earlier ones stay
    // done unless a transaction is open. The message is freed unread, as Fail takes it from the
    // connection.
    void Exec(const char* sql) {
        char* error = nullptr;
        const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
        sqlite3_free(error);
        if (rc != SQLITE_OK) Fail(db_, rc);
    }

    // Runs `work` in a write transaction and commits it; rolls back and
    // rethrows when anything fails, the commit included.
    template <typename Work>
    auto Transaction(Work&& work) -> decltype(work()) {
        // IMMEDIATE takes the write lock now, waiting for it if need be. What work reads then
        // stays true until the commit, and no later statement fails for want of the lock. It
        // stands before the try because nothing is open to roll back if it fails.
        Exec("BEGIN IMMEDIATE");
        try {
            // Any normal return leads to the commit, even one that reports a refusal; only an
            // exception undoes the work. As the result is kept in a variable, work must return a
            // value.
            auto result = work();
            Exec("COMMIT");
            return result;
        } catch (...) {
            // A full disk or an I/O error may have rolled back already.
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // Any error counts as false, so a missing table gives the same answer as a missing column.
    bool HasColumn(const char* table, const char* column) {
        return sqlite3_table_column_metadata(db_, nullptr, table, column, nullptr, nullptr, nullptr,
                                             nullptr, nullptr) == SQLITE_OK;
    }

    // Counts the rows of the latest finished INSERT, UPDATE or DELETE on this connection. It has
    // to be asked before the next write and with write_mutex_ still held.
    int Changes() { return sqlite3_changes(db_); }

private:
    sqlite3* db_ = nullptr;
    std::unordered_map<const char*, std::unique_ptr<Statement>> statements_;
};

// Threads may share one store: writes wait for each other, while each read has a connection to
// itself. No method holds both mutexes at once.
class SqliteStore final : public Store {
public:
    // Sets the modes, then migrates an older board, and only then runs kSchema, whose indexes use
    // columns that the migrations add.
    explicit SqliteStore(std::string path) : path_(std::move(path)), writer_(path_, true) {
        // A commit is on disk before the run is acknowledged (FULL syncs the
        // log at every commit, NORMAL only at checkpoints).
        writer_.Exec(
            "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; "
            "PRAGMA foreign_keys = ON;");
        // The old column marks a board to migrate, and the migration drops it, so this happens
        // once. Without the transaction, a stop halfway would leave a recordings table behind, and
        // the next attempt would fail on creating it.
        if (writer_.HasColumn("runs", "recording")) {
            writer_.Transaction([&] {
                writer_.Exec(kMigrate);
                return 0;
            });
        }
        // SQLite has no ADD COLUMN IF NOT EXISTS, hence the test. Its first half passes over a new
        // file, which has no runs table yet and gets the column from kSchema.
        if (writer_.HasColumn("runs", "id") && !writer_.HasColumn("runs", "hidden"))
            writer_.Exec(kMigrateHidden);
        writer_.Exec(kSchema);
        writer_.Exec(kDailySchema);
    }

    // The sums and the inserts share one write transaction, so no submission from any process
    // comes between counting and adding. A refusal returns through the commit with nothing
    // written. A limit of 0 or less is not checked.
    Added AddRun(const NewRun& run, const QueueLimits& limits) override {
        std::lock_guard lock(write_mutex_);
        return writer_.Transaction([&]() -> Added {
            if (limits.per_address_frames > 0) {
                Use use(writer_[kQueuedFramesOf]);
                // The query gives one row even for an empty queue, thanks to coalesce, so the
                // result of Step need not be looked at.
                use.Text(1, run.address).Step();
                // Filling the allowance exactly is fine: with 4800 frames queued and a limit of
                // 5000, a run of 200 is taken and one of 201 is not.
                if (use.IntAt(0) + run.frames > limits.per_address_frames)
                    return {Added::Outcome::kAddressFull};
            }
            if (limits.total_frames > 0) {
                Use use(writer_[kQueuedFrames]);
                use.Step();
                if (use.IntAt(0) + run.frames > limits.total_frames)
                    return {Added::Outcome::kQueueFull};
            }
            std::int64_t id = 0;
            {
                Use use(writer_[kAddRun]);
                use.Text(1, run.name)
                    .Int(2, static_cast<std::int64_t>(run.recording.size()))
                    .Int(3, NowMs())
                    .Int(4, run.only_game)
                    .Int(5, run.frames)
                    .Text(6, run.address);
                if (!use.Step()) throw std::runtime_error("sqlite: the new run has no id");
                id = use.IntAt(0);
                // Runs the insert to its end after the id is read; SQLite refuses a COMMIT while a
                // writing statement is under way.
                use.Finish();
            }
            {
                // The writer enforces foreign keys, so the run's row has to exist by now.
                Use use(writer_[kAddRecording]);
                use.Int(1, id).Blob(2, run.recording).Finish();
            }
            // A negative day means that the run is on no daily board.
            if (run.daily_day >= 0) {
                Use use(writer_[kAddDaily]);
                use.Int(1, id).Int(2, run.daily_day).Finish();
            }
            return {Added::Outcome::kAdded, id};
        });
    }

    std::optional<RunInfo> GetRun(std::int64_t id) override {
        // Declared before every Use, so destroyed after them: the statements are reset before the
        // connection goes back to the pool. The other reading methods keep the same order.
        Reader reader(*this);
        RunInfo info;
        {
            Use use((*reader)[kRun]);
            use.Int(1, id);
            // No such run. Hidden ones are found like the rest and marked in info.hidden.
            if (!use.Step()) return std::nullopt;
            info.id = use.IntAt(0);
            info.name = use.TextAt(1);
            info.state = use.TextAt(2);
            info.submitted_at_ms = use.IntAt(3);
            info.size = use.IntAt(4);
            info.reason = use.TextAt(5);
            info.message = use.TextAt(6);
            info.frames = use.IntAt(7);
            info.only_game = static_cast<int>(use.IntAt(8));
            info.hidden = use.IntAt(9) != 0;
        }
        Use games((*reader)[kRunGames]);
        games.Int(1, id);
        while (games.Step()) {
            info.games.push_back(
                {static_cast<int>(games.IntAt(0)), games.IntAt(1), games.IntAt(2), {}});
        }
        return info;
    }

    std::optional<std::string> Recording(std::int64_t id) override {
        Reader reader(*this);
        Use use((*reader)[kRecording]);
        use.Int(1, id);
        if (!use.Step()) return std::nullopt;
        return use.BlobAt(0);
    }

    std::vector<TopEntry> Top(std::int64_t within_ms, int limit, int offset) override {
        Reader reader(*this);
        Use use((*reader)[kTop]);
        // The query takes a point in time: for the last hour that is now less 3600000. Without a
        // limit it is 0, which no submission time falls below.
        use.Int(1, within_ms > 0 ? NowMs() - within_ms : 0).Int(2, limit).Int(3, offset);
        std::vector<TopEntry> entries;
        while (use.Step()) {
            entries.push_back({use.TextAt(0), use.IntAt(1), use.IntAt(2), use.IntAt(3),
                               static_cast<int>(use.IntAt(4)), use.IntAt(5)});
        }
        return entries;
    }

    QueueCounts Counts() override {
        Reader reader(*this);
        Use use((*reader)[kCounts]);
        use.Step();
        // In order: queued, verified, refused, games, hidden runs, and when the oldest queued run
        // was submitted, 0 if none waits.
        return {use.IntAt(0), use.IntAt(1), use.IntAt(2), use.IntAt(3), use.IntAt(4), use.IntAt(5)};
    }

    // The action and its log entry are committed together. A name need not have any run to be
    // hidden or shown again; found is false only for a run id that does not exist.
    Moderated Moderate(const Moderation& m) override {
        std::lock_guard lock(write_mutex_);
        return writer_.Transaction([&]() -> Moderated {
            Moderated done;
            std::string target;
            switch (m.action) {
                case Moderation::Action::kHide:
                case Moderation::Action::kUnhide: {
                    Use use(writer_[kSetHidden]);
                    use.Int(1, m.action == Moderation::Action::kHide ? 1 : 0).Int(2, m.run);
                    use.Finish();
                    // Returns ahead of the log entry, so an action on an unknown run leaves no
                    // trace; the commit that follows has nothing to write.
                    if (writer_.Changes() != 1) return done;
                    target = std::to_string(m.run);
                    done.runs = 1;
                    break;
                }
                case Moderation::Action::kHideName: {
                    Use use(writer_[kHideName]);
                    use.Text(1, m.name).Int(2, NowMs()).Finish();
                    target = m.name;
                    break;
                }
                case Moderation::Action::kUnhideName: {
                    Use use(writer_[kUnhideName]);
                    use.Text(1, m.name).Finish();
                    target = m.name;
                    break;
                }
            }
            if (m.action == Moderation::Action::kHideName ||
                m.action == Moderation::Action::kUnhideName) {
                // Counts all runs under the name, including those that are also hidden one by one.
                Use use(writer_[kRunsOfName]);
                use.Text(1, m.name).Step();
                done.runs = use.IntAt(0);
            }
            Use use(writer_[kLogModeration]);
            use.Int(1, NowMs()).Text(2, ActionName(m.action)).Text(3, target).Text(4, m.reason);
            if (!use.Step()) throw std::runtime_error("sqlite: the moderation entry has no id");
            done.entry = use.IntAt(0);
            use.Finish();
            done.found = true;
            return done;
        });
    }

    std::vector<ModerationEntry> ModerationLog(int limit) override {
        Reader reader(*this);
        Use use((*reader)[kModerationLog]);
        use.Int(1, limit);
        std::vector<ModerationEntry> entries;
        while (use.Step()) {
            entries.push_back(
                {use.IntAt(0), use.IntAt(1), use.TextAt(2), use.TextAt(3), use.TextAt(4)});
        }
        return entries;
    }

    void Ping() override {
        Reader reader(*this);
        // Reads the schema table because that makes SQLite go to the file, which a SELECT of a
        // constant would not.
        Use use((*reader)["SELECT count(*) FROM sqlite_schema"]);
        use.Step();
    }

    // Works without Transaction: choosing and leasing are one UPDATE, which commits by itself.
    // nullopt means that no run was free.
    std::optional<Job> Claim(std::int64_t lease_ms) override {
        std::lock_guard lock(write_mutex_);
        Job job;
        job.token = NewClaimToken();
        {
            Use use(writer_[kClaim]);
            use.Text(1, job.token).Int(2, NowMs()).Int(3, lease_ms);
            if (!use.Step()) return std::nullopt;
            job.id = use.IntAt(0);
            job.attempts = static_cast<int>(use.IntAt(1));
            job.only_game = static_cast<int>(use.IntAt(2));
            job.frames = use.IntAt(3);
            // The UPDATE is committed as the statement ends. Stepping to that point here lets a
            // failed commit throw; left to the reset in ~Use, the failure would go unnoticed.
            use.Finish();
        }
        // The lease is on disk already, and no statement here alters a recording once it is added.
        // Should this read throw, the run stays leased until its time runs out and is then free
        // for another claim.
        Use use(writer_[kRecording]);
        use.Int(1, job.id);
        if (use.Step()) job.recording = use.BlobAt(0);
        return job;
    }

    // Looks up, judges and stores in one write transaction. Other writers are shut out from its
    // start, so a fingerprint found free is still free when its game is added.
    bool Finish(const Job& job, const Verdict& verdict) override {
        std::lock_guard lock(write_mutex_);
        return writer_.Transaction([&] {
            const OwnGames own = KeepOwnGames(verdict, job.id, [&](const std::string& fingerprint) {
                // Made anew for each fingerprint: the statement is shared, and SQLite refuses to
                // bind values to one that has been stepped and not reset.
                Use use(writer_[kHolder]);
                use.Text(1, fingerprint);
                return use.Step() ? std::optional(use.IntAt(0)) : std::nullopt;
            });
            // May be a refusal even if the verdict passed in was verified, when earlier runs hold
            // all of its games. The steps below use only this one.
            const Verdict& kept = own.verdict;
            {
                // Goes first because it shows whether the claim still holds; the games are not
                // touched before that is known.
                Use use(writer_[kFinish]);
                use.Text(1, kept.verified ? "verified" : "refused")
                    .Text(2, kept.reason)
                    .Text(3, kept.message)
                    .Int(4, static_cast<std::int64_t>(kept.frames))
                    .Int(5, NowMs())
                    .Int(6, job.id)
                    .Text(7, job.token)
                    .Finish();
            }
            if (writer_.Changes() != 1) return false;  // committed, having changed nothing
            // The later runs' rows must go before this run's are added, or the unique index would
            // reject them.
            for (const std::string& fingerprint : own.taken_over) {
                Use use(writer_[kTakeGame]);
                use.Text(1, fingerprint).Finish();
            }
            for (const GameResult& g : kept.games) {
                Use use(writer_[kAddGame]);
                use.Int(1, job.id).Int(2, g.game).Int(3, g.score).Int(4, g.frames);
                use.Text(5, g.fingerprint).Finish();
            }
            // Comes after the removals, so that a later run left with no games is seen to be
            // empty.
            for (const std::int64_t later : own.later_runs) {
                Use use(writer_[kRefuseEmptied]);
                use.Text(1, kDuplicateReason).Text(2, kDuplicateMessage).Int(3, later).Finish();
            }
            return true;
        });
    }

    bool Release(const Job& job, std::int64_t delay_ms) override {
        std::lock_guard lock(write_mutex_);
        Use use(writer_[kRelease]);
        // The delay counts from now: released at 10000 with a delay of 500, the run can be claimed
        // from 10501. If the claim has been lost meanwhile, no row matches and the answer is
        // false.
        use.Int(1, NowMs() + delay_ms).Int(2, job.id).Text(3, job.token).Finish();
        return writer_.Changes() == 1;
    }

    std::vector<TopEntry> TopOfDay(std::int64_t day, int limit, int offset) override {
        Reader reader(*this);
        Use use((*reader)[kTopOfDay]);
        use.Int(1, day).Int(2, limit).Int(3, offset);
        std::vector<TopEntry> entries;
        while (use.Step()) {
            entries.push_back({use.TextAt(0), use.IntAt(1), use.IntAt(2), use.IntAt(3),
                               static_cast<int>(use.IntAt(4)), use.IntAt(5)});
        }
        return entries;
    }

private:
    // A read connection from the pool (opened when none is idle), given
    // back when done.
    class Reader {
    public:
        // The mutex covers only the taking. A new connection is opened after it is let go, so a
        // slow open does not hold up other readers.
        explicit Reader(SqliteStore& store) : store_(store) {
            {
                std::lock_guard lock(store_.readers_mutex_);
                if (!store_.idle_readers_.empty()) {
                    connection_ = std::move(store_.idle_readers_.back());
                    store_.idle_readers_.pop_back();
                }
            }
            if (!connection_) connection_ = std::make_unique<Connection>(store_.path_, false);
        }
        // Runs after errors too, so the connection goes back whatever happened to the query. It is
        // never null here, because a constructor that threw gets no destructor call. The pool
        // grows to the most readers in use at once.
        ~Reader() {
            std::lock_guard lock(store_.readers_mutex_);
            store_.idle_readers_.push_back(std::move(connection_));
        }
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        Connection& operator*() { return *connection_; }

    private:
        SqliteStore& store_;
        std::unique_ptr<Connection> connection_;
    };

    // Must stay ahead of writer_: members are set up in this order, and writer_ opens the file by
    // this name.
    std::string path_;
    // Guards writer_ with its statements and its count of changes. Writing methods hold it from
    // start to end.
    std::mutex write_mutex_;
    Connection writer_;
    // Guards idle_readers_ alone, and is not held while a query runs.
    std::mutex readers_mutex_;
    std::vector<std::unique_ptr<Connection>> idle_readers_;
};

}  // namespace

// Creates the file if it is missing. Returns once the tables are up to date, and throws if the
// file cannot be opened.
std::unique_ptr<Store> OpenSqliteStore(const std::string& path) {
    return std::make_unique<SqliteStore>(path);
}

}  // namespace board
