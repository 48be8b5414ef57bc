// The SQLite store: one connection per process, its statements prepared once.
// Several processes on one machine may share the file (a board server and
// separate verifiers): WAL lets readers on while one writes, and a claim is a
// single UPDATE, which SQLite runs under its write lock.
#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <random>

#include "server/store.h"

namespace board {
namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS runs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  recording BLOB NOT NULL,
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
  only_game INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS runs_queue ON runs (id) WHERE state = 'queued';
CREATE TABLE IF NOT EXISTS games (
  run_id INTEGER NOT NULL REFERENCES runs (id),
  game INTEGER NOT NULL,
  score INTEGER NOT NULL,
  frames INTEGER NOT NULL,
  PRIMARY KEY (run_id, game)
);
CREATE INDEX IF NOT EXISTS games_score ON games (score DESC);
)sql";

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) !=
            SQLITE_OK) {
            throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
        }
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
    ~Use() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    Use& Int(int at, std::int64_t v) { return Check(sqlite3_bind_int64(s_, at, v)); }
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
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            throw StoreUnavailable("the database is busy");
        throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(sqlite3_db_handle(s_)));
    }
    std::int64_t IntAt(int col) { return sqlite3_column_int64(s_, col); }
    std::string TextAt(int col) {
        const auto* text = sqlite3_column_text(s_, col);
        return text == nullptr
                   ? std::string()
                   : std::string(reinterpret_cast<const char*>(text),
                                 static_cast<std::size_t>(sqlite3_column_bytes(s_, col)));
    }
    std::string BlobAt(int col) {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(s_, col));
        return data == nullptr
                   ? std::string()
                   : std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(s_, col)));
    }

private:
    Use& Check(int rc) {
        if (rc != SQLITE_OK) throw std::runtime_error("sqlite: cannot bind a value");
        return *this;
    }
    sqlite3_stmt* s_;
};

class SqliteStore final : public Store {
public:
    explicit SqliteStore(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            const std::string why = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw std::runtime_error("cannot open " + path + ": " + why);
        }
        sqlite3_busy_timeout(db_, 10000);
        Exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;");
        Exec(kSchema);
        add_ = std::make_unique<Statement>(db_,
                                           "INSERT INTO runs (name, recording, size, submitted_at, "
                                           "only_game) VALUES (?1, ?2, ?3, ?4, ?5) RETURNING id");
        run_ = std::make_unique<Statement>(db_,
                                           "SELECT id, name, state, submitted_at, size, reason, "
                                           "message, frames, only_game FROM runs WHERE id = ?1");
        run_games_ = std::make_unique<Statement>(
            db_, "SELECT game, score, frames FROM games WHERE run_id = ?1 ORDER BY game");
        recording_ = std::make_unique<Statement>(db_, "SELECT recording FROM runs WHERE id = ?1");
        top_ = std::make_unique<Statement>(
            db_,
            "SELECT r.name, g.score, g.frames, g.run_id, g.game, r.submitted_at FROM games g "
            "JOIN runs r ON r.id = g.run_id WHERE r.submitted_at >= ?1 "
            "ORDER BY g.score DESC, r.submitted_at, g.run_id, g.game LIMIT ?2 OFFSET ?3");
        counts_ = std::make_unique<Statement>(
            db_,
            "SELECT (SELECT count(*) FROM runs WHERE state = 'queued'), "
            "(SELECT count(*) FROM runs WHERE state = 'verified'), "
            "(SELECT count(*) FROM runs WHERE state = 'refused'), (SELECT count(*) FROM games)");
        claim_ = std::make_unique<Statement>(
            db_,
            "UPDATE runs SET lease_token = ?1, lease_until = ?2 + ?3, attempts = attempts + 1 "
            "WHERE id = (SELECT id FROM runs WHERE state = 'queued' AND lease_until < ?2 ORDER BY "
            "id LIMIT 1) "
            "RETURNING id, recording, attempts, only_game");
        begin_ = std::make_unique<Statement>(db_, "BEGIN IMMEDIATE");
        commit_ = std::make_unique<Statement>(db_, "COMMIT");
        rollback_ = std::make_unique<Statement>(db_, "ROLLBACK");
        finish_ = std::make_unique<Statement>(
            db_,
            "UPDATE runs SET state = ?1, reason = ?2, message = ?3, frames = ?4, verified_at = ?5, "
            "lease_token = NULL WHERE id = ?6 AND state = 'queued' AND lease_token = ?7");
        add_game_ = std::make_unique<Statement>(
            db_, "INSERT INTO games (run_id, game, score, frames) VALUES (?1, ?2, ?3, ?4)");
    }

    ~SqliteStore() override {
        add_.reset(), run_.reset(), run_games_.reset(), recording_.reset(), top_.reset(),
            counts_.reset();
        claim_.reset(), begin_.reset(), commit_.reset(), rollback_.reset(), finish_.reset(),
            add_game_.reset();
        sqlite3_close(db_);
    }

    std::int64_t AddRun(const std::string& name, const std::string& recording,
                        int only_game) override {
        std::lock_guard lock(mutex_);
        Use use(*add_);
        use.Text(1, name)
            .Blob(2, recording)
            .Int(3, static_cast<std::int64_t>(recording.size()))
            .Int(4, NowMs())
            .Int(5, only_game);
        use.Step();
        return use.IntAt(0);
    }

    std::optional<RunInfo> GetRun(std::int64_t id) override {
        std::lock_guard lock(mutex_);
        RunInfo info;
        {
            Use use(*run_);
            use.Int(1, id);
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
        }
        Use games(*run_games_);
        games.Int(1, id);
        while (games.Step()) {
            info.games.push_back(
                {static_cast<int>(games.IntAt(0)), games.IntAt(1), games.IntAt(2)});
        }
        return info;
    }

    std::optional<std::string> Recording(std::int64_t id) override {
        std::lock_guard lock(mutex_);
        Use use(*recording_);
        use.Int(1, id);
        if (!use.Step()) return std::nullopt;
        return use.BlobAt(0);
    }

    std::vector<TopEntry> Top(std::int64_t within_ms, int limit, int offset) override {
        std::lock_guard lock(mutex_);
        Use use(*top_);
        use.Int(1, within_ms > 0 ? NowMs() - within_ms : 0).Int(2, limit).Int(3, offset);
        std::vector<TopEntry> entries;
        while (use.Step()) {
            entries.push_back({use.TextAt(0), use.IntAt(1), use.IntAt(2), use.IntAt(3),
                               static_cast<int>(use.IntAt(4)), use.IntAt(5)});
        }
        return entries;
    }

    QueueCounts Counts() override {
        std::lock_guard lock(mutex_);
        Use use(*counts_);
        use.Step();
        return {use.IntAt(0), use.IntAt(1), use.IntAt(2), use.IntAt(3)};
    }

    std::optional<Job> Claim(std::int64_t lease_ms) override {
        std::lock_guard lock(mutex_);
        Job job;
        job.token = NewClaimToken();
        Use use(*claim_);
        use.Text(1, job.token).Int(2, NowMs()).Int(3, lease_ms);
        if (!use.Step()) return std::nullopt;
        job.id = use.IntAt(0);
        job.recording = use.BlobAt(1);
        job.attempts = static_cast<int>(use.IntAt(2));
        job.only_game = static_cast<int>(use.IntAt(3));
        return job;
    }

    bool Finish(const Job& job, const Verdict& verdict) override {
        std::lock_guard lock(mutex_);
        { Use(*begin_).Step(); }
        try {
            int changed = 0;
            {
                Use use(*finish_);
                use.Text(1, verdict.verified ? "verified" : "refused")
                    .Text(2, verdict.reason)
                    .Text(3, verdict.message)
                    .Int(4, static_cast<std::int64_t>(verdict.frames))
                    .Int(5, NowMs())
                    .Int(6, job.id)
                    .Text(7, job.token);
                use.Step();
                changed = sqlite3_changes(db_);
            }
            if (changed == 1) {
                for (const GameResult& g : verdict.games) {
                    Use use(*add_game_);
                    use.Int(1, job.id).Int(2, g.game).Int(3, g.score).Int(4, g.frames);
                    use.Step();
                }
            }
            Use(changed == 1 ? *commit_ : *rollback_).Step();
            return changed == 1;
        } catch (...) {
            try {
                Use(*rollback_).Step();
            } catch (const std::exception&) {
                // SQLite has rolled back already (an I/O error or a full disk does).
            }
            throw;
        }
    }

private:
    void Exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string why = error != nullptr ? error : "unknown error";
            sqlite3_free(error);
            throw std::runtime_error("sqlite: " + why);
        }
    }

    sqlite3* db_ = nullptr;
    std::mutex mutex_;
    std::unique_ptr<Statement> add_, run_, run_games_, recording_, top_, counts_, claim_, begin_,
        commit_, rollback_, finish_, add_game_;
};

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::string& path) {
    return std::make_unique<SqliteStore>(path);
}

std::string NewClaimToken() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (int part = 0; part < 2; ++part) {
        std::uint64_t bits = generator();
        for (int k = 0; k < 16; ++k, bits >>= 4) token += kHex[bits & 15];
    }
    return token;
}

}  // namespace board
