// The PostgreSQL store, for several board servers and verifiers sharing one
// database. Each request takes a connection from a small pool (statements
// are prepared on each connection as it opens). A claim skips the rows other
// claims hold locked (FOR UPDATE SKIP LOCKED), so any number of verifiers
// take jobs side by side. Times come from the database's clock, so the
// machines' own clocks do not matter to leases.
#include <pqxx/pqxx>

#include <mutex>

#include "server/store.h"

namespace board {
namespace {

#define NOW_MS "(extract(epoch from clock_timestamp()) * 1000)::bigint"

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS runs (
  id BIGSERIAL PRIMARY KEY,
  name TEXT NOT NULL,
  recording BYTEA NOT NULL,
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
  only_game INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS runs_queue ON runs (id) WHERE state = 'queued';
CREATE TABLE IF NOT EXISTS games (
  run_id BIGINT NOT NULL REFERENCES runs (id),
  game INTEGER NOT NULL,
  score BIGINT NOT NULL,
  frames BIGINT NOT NULL,
  PRIMARY KEY (run_id, game)
);
CREATE INDEX IF NOT EXISTS games_score ON games (score DESC);
)sql";

// Any number may run at once: the first to take this lock creates the tables.
constexpr long long kSchemaLock = 2026121623;

void Prepare(pqxx::connection& c) {
    c.prepare("add",
              "INSERT INTO runs (name, recording, size, submitted_at, only_game) VALUES ($1, $2, "
              "$3, " NOW_MS ", $4) RETURNING id");
    c.prepare("run",
              "SELECT id, name, state, submitted_at, size, reason, message, frames, only_game FROM "
              "runs WHERE id = $1");
    c.prepare("run_games", "SELECT game, score, frames FROM games WHERE run_id = $1 ORDER BY game");
    c.prepare("recording", "SELECT recording FROM runs WHERE id = $1");
    c.prepare("top",
              "SELECT r.name, g.score, g.frames, g.run_id, g.game, r.submitted_at FROM games g "
              "JOIN runs r ON r.id = g.run_id WHERE ($1 = 0 OR r.submitted_at >= " NOW_MS
              " - $1) "
              "ORDER BY g.score DESC, r.submitted_at, g.run_id, g.game LIMIT $2 OFFSET $3");
    c.prepare("counts",
              "SELECT (SELECT count(*) FROM runs WHERE state = 'queued'), "
              "(SELECT count(*) FROM runs WHERE state = 'verified'), "
              "(SELECT count(*) FROM runs WHERE state = 'refused'), (SELECT count(*) FROM games)");
    c.prepare("claim",
              "UPDATE runs SET lease_token = $1, lease_until = " NOW_MS
              " + $2, attempts = attempts + 1 "
              "WHERE id = (SELECT id FROM runs WHERE state = 'queued' AND lease_until < " NOW_MS
              " ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED) RETURNING id, recording, attempts, "
              "only_game");
    c.prepare(
        "finish",
        "UPDATE runs SET state = $1, reason = $2, message = $3, frames = $4, verified_at = " NOW_MS
        ", lease_token = NULL WHERE id = $5 AND state = 'queued' AND lease_token = $6");
    c.prepare("add_game",
              "INSERT INTO games (run_id, game, score, frames) VALUES ($1, $2, $3, $4)");
}

std::string TextOf(const pqxx::field& f) {
    return f.is_null() ? std::string() : f.as<std::string>();
}
std::int64_t IntOf(const pqxx::field& f) {
    return f.is_null() ? 0 : f.as<std::int64_t>();
}

class PostgresStore final : public Store {
public:
    explicit PostgresStore(std::string connection) : connection_(std::move(connection)) {
        With([](pqxx::connection& c) {
            pqxx::work w(c);
            w.exec("SELECT pg_advisory_xact_lock(" + std::to_string(kSchemaLock) + ")");
            w.exec(kSchema);
            w.commit();
            return 0;
        });
    }

    std::int64_t AddRun(const std::string& name, const std::string& recording,
                        int only_game) override {
        return With([&](pqxx::connection& c) {
            pqxx::work w(c);
            const auto r =
                w.exec_prepared("add", name, pqxx::binarystring(recording.data(), recording.size()),
                                static_cast<std::int64_t>(recording.size()), only_game);
            w.commit();
            return r[0][0].as<std::int64_t>();
        });
    }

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
            for (const auto& row : w.exec_prepared("run_games", id)) {
                info.games.push_back(
                    {static_cast<int>(IntOf(row[0])), IntOf(row[1]), IntOf(row[2])});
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
            return QueueCounts{IntOf(r[0][0]), IntOf(r[0][1]), IntOf(r[0][2]), IntOf(r[0][3])};
        });
    }

    std::optional<Job> Claim(std::int64_t lease_ms) override {
        return With([&](pqxx::connection& c) -> std::optional<Job> {
            Job job;
            job.token = NewClaimToken();
            pqxx::work w(c);
            const auto r = w.exec_prepared("claim", job.token, lease_ms);
            w.commit();
            if (r.empty()) return std::nullopt;
            job.id = IntOf(r[0][0]);
            job.recording = pqxx::binarystring(r[0][1]).str();
            job.attempts = static_cast<int>(IntOf(r[0][2]));
            job.only_game = static_cast<int>(IntOf(r[0][3]));
            return job;
        });
    }

    bool Finish(const Job& job, const Verdict& verdict) override {
        return With([&](pqxx::connection& c) {
            pqxx::work w(c);
            const auto r = w.exec_prepared(
                "finish", verdict.verified ? "verified" : "refused", verdict.reason,
                verdict.message, static_cast<std::int64_t>(verdict.frames), job.id, job.token);
            if (r.affected_rows() != 1) return false;  // the transaction rolls back unfinished
            for (const GameResult& g : verdict.games) {
                w.exec_prepared("add_game", job.id, g.game, g.score, g.frames);
            }
            w.commit();
            return true;
        });
    }

private:
    // Runs `work` on a pooled connection. A connection that failed is closed,
    // not pooled again; a database out of reach is StoreUnavailable.
    template <typename Work>
    auto With(Work&& work) -> decltype(work(std::declval<pqxx::connection&>())) {
        std::unique_ptr<pqxx::connection> c;
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                c = std::move(idle_.back());
                idle_.pop_back();
            }
        }
        try {
            if (!c) {
                c = std::make_unique<pqxx::connection>(connection_);
                Prepare(*c);
            }
            auto result = work(*c);
            std::lock_guard lock(mutex_);
            idle_.push_back(std::move(c));
            return result;
        } catch (const pqxx::broken_connection& e) {
            throw StoreUnavailable(std::string("the database is out of reach: ") + e.what());
        } catch (const pqxx::in_doubt_error& e) {
            throw StoreUnavailable(std::string("the database connection was lost: ") + e.what());
        } catch (const pqxx::sql_error& e) {
            // Class 08 (connection) and 57 (the server shutting down): try later.
            const std::string state = e.sqlstate();
            if (state.rfind("08", 0) == 0 || state.rfind("57", 0) == 0) {
                throw StoreUnavailable(std::string("the database is restarting: ") + e.what());
            }
            throw;
        }
    }

    std::string connection_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<pqxx::connection>> idle_;
};

}  // namespace

std::unique_ptr<Store> OpenPostgresStore(const std::string& connection) {
    return std::make_unique<PostgresStore>(connection);
}

}  // namespace board
