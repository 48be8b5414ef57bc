// orvenhal-board: the score board server. Serves the JSON API (and the page,
// when given its folder) on one address, keeps runs in SQLite or PostgreSQL,
// and verifies queued runs with orvenhal-verify in child processes. With
// --no-http it only verifies (more verifiers beside a server, on any machine
// that reaches the same PostgreSQL database). With --hide, --unhide,
// --hide-name or --unhide-name it moderates the database and exits.
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <atomic>
#include <chrono>
#include <thread>

#include "server/admin.h"
#include "server/api.h"
#include "server/daily.h"
#include "server/operations.h"
#include "server/store.h"
#include "server/verifier_pool.h"

namespace {

#ifndef ORVENHAL_BOARD_MEMORY_MB
// The build may define another default. It goes into the limits before the options are read, so
// --verify-memory still overrides it.
#define ORVENHAL_BOARD_MEMORY_MB 512
#endif

// Connections waiting to be accepted (the kernel caps it at somaxconn).
constexpr int kListenBacklog = 1024;

// What the command line decides, written by ParseArguments over the defaults. Some fields hold a
// marker for "not given" until all options are read: -1 for the two queue limits (set in main), 0
// for the lease, an empty string for the verifier program.
struct Settings {
    std::string host = "127.0.0.1";
    int port = 8080;
    std::string sqlite = "board.sqlite";
    std::string postgres;
    bool http = true;
    int http_threads = 8;
    double submit_rate = 12;  // a minute, per address
    double submit_burst = 6;
    double read_rate = 600;
    double read_burst = 120;
    board::ApiSettings api;
    board::VerifierLimits limits;
    board::PoolSettings pool;
    std::string daily_secret_file;
    std::string admin_token_file;
    // Set by one of the four moderation options. When it is present, main applies it and exits
    // without starting the server or the verifiers.
    std::optional<board::Moderation> moderation;
};

constexpr const char* kUsage =
    "Usage: orvenhal-board [OPTION]...\n"
    "The Orvenhal score board: every score is verified by replaying its recording.\n"
    "\n"
    "  --host ADDR            address to listen on (127.0.0.1)\n"
    "  --port N               port to listen on (8080; 0: any free port)\n"
    "  --sqlite FILE          keep the board in this SQLite file (board.sqlite)\n"
    "  --postgres CONNINFO    keep it in PostgreSQL instead (a libpq connection string or URI;\n"
    "                         keep passwords in ~/.pgpass or PGPASSFILE, not here)\n"
    "  --web DIR              serve the page's files from DIR at /\n"
    "  --front ADDR           the reverse proxy in front: from ADDR, take the client's address\n"
    "                         from X-Real-IP (none: the connection's address is the client's)\n"
    "  --verifiers N          verifier threads in this process (1; 0: none)\n"
    "  --no-http              verify only, serve nothing\n"
    "  --verifier FILE        the orvenhal-verify program (the one beside this program)\n"
    "  --max-recording-bytes N  largest recording accepted (1048576)\n"
    "  --max-frames N         longest recording verified, in frames (1080000: five hours)\n"
    "  --verify-cpu S         CPU seconds a verification may take (5 + max-frames / 40000)\n"
    "  --verify-memory MB     address space of a verification (512; 0: no limit)\n"
    "  --verify-timeout S     wall-clock seconds a verification may take before it is tried\n"
    "                         again (2 x verify-cpu + 10; the third time it is refused)\n"
    "  --lease S              how long a claimed run is held before another verifier may take it\n"
    "                         (verify-timeout + 30)\n"
    "  --max-queued-frames-per-address N  frames of recordings one address may have waiting\n"
    "                         for verification (max-frames; 0: no limit)\n"
    "  --max-queued-frames N  frames of recordings waiting in all (20 x max-frames; 0: no limit)\n"
    "  --submit-rate N[/B]    submissions a minute per address, B at once (12/6; 0: no limit)\n"
    "  --read-rate N[/B]      other API requests a minute per address (600/120; 0: no limit)\n"
    "  --http-threads N       requests handled at once (8)\n"
    "  --daily-secret-file FILE  run a daily challenge, its seeds made from the secret in FILE\n"
    "                         (16 to 4096 bytes; the same file for every board host)\n"
    "  --admin-token-file FILE  serve the admin API under /api/admin/ to requests bearing the\n"
    "                         token on FILE's first line (none: no admin API)\n"
    "\n"
    "Moderation (on the database given, then exit):\n"
    "  --hide RUN             take run RUN off the board\n"
    "  --unhide RUN           put it back\n"
    "  --hide-name NAME       take every run of NAME off the board, later ones too\n"
    "  --unhide-name NAME     put them back\n"
    "  --reason TEXT          why (needed; kept in the moderation log)\n";

// Reads "N" or "N/B". Without B the burst is half the rate but at least 1: "30" gives 30 and 15,
// "1" gives 1 and 1. That floor also lets a plain "0" pass the burst check at the end. Text that
// does not begin with a number makes stod throw, which becomes false.
bool ParseRate(const std::string& text, double& rate, double& burst) {
    const auto slash = text.find('/');
    try {
        rate = std::stod(text.substr(0, slash));
        burst = slash == std::string::npos ? std::max(1.0, rate / 2)
                                           : std::stod(text.substr(slash + 1));
    } catch (const std::exception&) {
        return false;
    }
    return rate >= 0 && burst >= 1;
}

// The whole text must be a number within [low, high]. Callers pass an unset `out`, and from_chars
// leaves it so when it fails, so ec has to be tested before the range. Use `out` only after true.
bool ParseInt(const std::string& text, long long low, long long high, long long& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out >= low && out <= high;
}

using Action = board::Moderation::Action;

// One moderation action per invocation.
bool Moderate(Settings& s, Action action, const std::string& target) {
    // A second moderation option is refused even when it repeats the first; ParseArguments then
    // reports it as lacking a valid value.
    if (s.moderation) return false;
    board::Moderation m;
    m.action = action;
    // Runs go by number, names by text, and just one of the two fields is filled. ModerateAndExit
    // relies on that: it takes an empty name to mean a run.
    if (action == Action::kHide || action == Action::kUnhide) {
        long long run;
        if (!ParseInt(target, 1, LLONG_MAX, run)) return false;
        m.run = run;
    } else {
        if (target.empty() || target.size() > 256) return false;
        m.name = target;
    }
    s.moderation = m;
    return true;
}

// false (with a line on standard error) for an unknown option or a bad value.
bool ParseArguments(int argc, char** argv, Settings& s) {
    // Kept apart from the moderation action because --reason may come before the option it belongs
    // to. The two are joined after the loop.
    std::string reason;
    // Maps each option that takes a value to a setter that stores the value and tells whether it
    // is valid. Text setters store first and then test for empty; number setters store only if
    // ParseInt succeeds, so "--port 70000" leaves 8080 in place. Either way a false ends the
    // parse.
    std::map<std::string, std::function<bool(const std::string&)>> with_value = {
        {"--host", [&](const std::string& v) { return s.host = v, !v.empty(); }},
        {"--port",
         [&](const std::string& v) {
             long long n;
             return ParseInt(v, 0, 65535, n) && (s.port = int(n), true);
         }},
        {"--sqlite", [&](const std::string& v) { return s.sqlite = v, !v.empty(); }},
        {"--postgres", [&](const std::string& v) { return s.postgres = v, !v.empty(); }},
        {"--web", [&](const std::string& v) { return s.api.web_dir = v, !v.empty(); }},
        {"--front", [&](const std::string& v) { return s.api.front = v, !v.empty(); }},
        {"--daily-secret-file",
         [&](const std::string& v) { return s.daily_secret_file = v, !v.empty(); }},
        {"--max-queued-frames-per-address",
         [&](const std::string& v) {
             // The lower bound of 0 keeps -1 out of reach, since it stands for "not given" until
             // the defaults are worked out below.
             long long n;
             return ParseInt(v, 0, LLONG_MAX, n) && (s.api.queue.per_address_frames = n, true);
         }},
        {"--max-queued-frames",
         [&](const std::string& v) {
             long long n;
             return ParseInt(v, 0, LLONG_MAX, n) && (s.api.queue.total_frames = n, true);
         }},
        {"--verifiers",
         [&](const std::string& v) {
             long long n;
             return ParseInt(v, 0, 64, n) && (s.pool.threads = int(n), true);
         }},
        {"--verifier", [&](const std::string& v) { return s.limits.program = v, !v.empty(); }},
        {"--max-recording-bytes",
         [&](const std::string& v) {
             long long n;
             // At most 256 MiB.
             return ParseInt(v, 1, 256LL << 20, n) &&
                    (s.api.max_recording_bytes = std::size_t(n), true);
         }},
        {"--max-frames",
         [&](const std::string& v) {
             long long n;
             // The bound of 2^40 frames leaves ample room in 64 bits for what is derived from it,
             // such as 20 times the limit for the whole queue.
             return ParseInt(v, 1, 1LL << 40, n) && (s.limits.max_frames = std::uint64_t(n), true);
         }},
        {"--verify-cpu",
         [&](const std::string& v) {
             long long n;
             return ParseInt(v, 1, 3600, n) && (s.limits.cpu_seconds = int(n), true);
         }},
        {"--verify-memory",
         [&](const std::string& v) {
             long long n;
             // In megabytes, so the largest value is 1 TiB.
             return ParseInt(v, 0, 1 << 20, n) && (s.limits.memory_mb = n, true);
         }},
        {"--verify-timeout",
         [&](const std::string& v) {
             long long n;
             return ParseInt(v, 1, 3600, n) && (s.limits.wall_seconds = int(n), true);
         }},
        {"--lease",
         [&](const std::string& v) {
             long long n;
             // Given in seconds, kept in milliseconds. The minimum of 1 leaves 0 free to mean "not
             // given".
             return ParseInt(v, 1, 86400, n) && (s.pool.lease_ms = n * 1000, true);
         }},
        {"--submit-rate",
         [&](const std::string& v) { return ParseRate(v, s.submit_rate, s.submit_burst); }},
        {"--read-rate",
         [&](const std::string& v) { return ParseRate(v, s.read_rate, s.read_burst); }},
        {"--admin-token-file",
         [&](const std::string& v) { return s.admin_token_file = v, !v.empty(); }},
        {"--hide", [&](const std::string& v) { return Moderate(s, Action::kHide, v); }},
        {"--unhide", [&](const std::string& v) { return Moderate(s, Action::kUnhide, v); }},
        {"--hide-name", [&](const std::string& v) { return Moderate(s, Action::kHideName, v); }},
        {"--unhide-name",
         [&](const std::string& v) { return Moderate(s, Action::kUnhideName, v); }},
        {"--reason",
         [&](const std::string& v) {
             reason = v;
             return !v.empty() && v.size() <= 500;
         }},
        {"--http-threads",
         [&](const std::string& v) {
             long long n;
             return ParseInt(v, 1, 256, n) && (s.http_threads = int(n), true);
         }},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Exits at once, without looking at the arguments after it; a bad option before it is
        // still reported first.
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        // Handled ahead of the map because it takes no value; the lookup below would consume the
        // next argument.
        if (arg == "--no-http") {
            s.http = false;
            continue;
        }
        const auto it = with_value.find(arg);
        if (it == with_value.end()) {
            std::fprintf(stderr,
                         "orvenhal-board: unknown option '%s' (orvenhal-board --help lists them)\n",
                         arg.c_str());
            return false;
        }
        // The bound is tested first, so a setter is not handed the null pointer at argv[argc]. The
        // same test then picks the wording: "needs a value" or "needs a valid value".
        if (i + 1 >= argc || !it->second(argv[i + 1])) {
            std::fprintf(stderr, "orvenhal-board: %s needs a %s value\n", arg.c_str(),
                         i + 1 >= argc ? "" : "valid");
            return false;
        }
        // Steps over the value just used, so it is not read as an option.
        ++i;
    }
    if (!s.moderation && !reason.empty()) {
        std::fprintf(stderr,
                     "orvenhal-board: --reason goes with --hide, --unhide, --hide-name or "
                     "--unhide-name\n");
        return false;
    }
    // Moderation returns before the verifier's limits are filled in and checked, as it runs no
    // verifier.
    if (s.moderation) {
        if (reason.empty()) {
            std::fprintf(stderr, "orvenhal-board: moderation needs --reason TEXT\n");
            return false;
        }
        s.moderation->reason = reason;
        return true;
    }
    // Has to come before the lines below, which read wall_seconds and max_frames to work out the
    // lease and the queue limits.
    s.limits.Fill();
    // A wall-clock limit of 74 seconds gives a lease of 104000 ms.
    if (s.pool.lease_ms == 0) s.pool.lease_ms = (s.limits.wall_seconds + 30) * 1000LL;
    s.api.max_frames = s.limits.max_frames;
    // Only a negative value is replaced, because 0 is a choice of the operator's: no limit. With
    // max_frames at 1080000, the limits become 1080000 for one address and 21600000 in all.
    if (s.api.queue.per_address_frames < 0)
        s.api.queue.per_address_frames = static_cast<std::int64_t>(s.limits.max_frames);
    if (s.api.queue.total_frames < 0)
        s.api.queue.total_frames = 20 * static_cast<std::int64_t>(s.limits.max_frames);
    // A lease that ran out during a verification would let another verifier claim the same run. An
    // equal lease is refused too: 60 seconds against 60 fails. Without verifier threads here the
    // lease is not checked.
    if (s.pool.threads > 0 && s.limits.wall_seconds * 1000LL >= s.pool.lease_ms) {
        std::fprintf(stderr, "orvenhal-board: --lease must be longer than --verify-timeout\n");
        return false;
    }
    if (!s.http && s.pool.threads == 0) {
        std::fprintf(stderr,
                     "orvenhal-board: with --no-http and --verifiers 0 there is nothing to do\n");
        return false;
    }
    return true;
}

// Applies the moderation action of the command line: status 0 done, 1 no
// such run or no database.
int ModerateAndExit(const Settings& s) {
    std::unique_ptr<board::Store> store;
    // Opening the database and moderating share one handler, so a failure of either is reported
    // the same way and gives status 1.
    try {
        store = s.postgres.empty() ? board::OpenSqliteStore(s.sqlite)
                                   : board::OpenPostgresStore(s.postgres);
        const board::Moderated done = store->Moderate(*s.moderation);
        if (!done.found) {
            std::fprintf(stderr, "orvenhal-board: no run %lld\n",
                         static_cast<long long>(s.moderation->run));
            return 1;
        }
        const bool by_name = !s.moderation->name.empty();
        std::printf("orvenhal-board: %s done (%lld %s; moderation log entry %lld)\n",
                    board::ActionName(s.moderation->action), static_cast<long long>(done.runs),
                    by_name ? "runs of that name" : "run", static_cast<long long>(done.entry));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvenhal-board: cannot moderate: %s\n", e.what());
        return 1;
    }
}

}  // namespace

// Returns 2 for a bad command line, 1 when setup or serving fails, 0 after a clean stop. The order
// of the locals matters: the pool refers to the store, and its verdict callback to ops, so both
// are declared before it and destroyed after it.
int main(int argc, char** argv) {
    Settings s;
    s.api.queue = {-1, -1};  // until set: from the frame limit
    s.limits.memory_mb = ORVENHAL_BOARD_MEMORY_MB;
    if (!ParseArguments(argc, argv, s)) return 2;
    // Comes before the token, the verifier and the signals are dealt with, since moderation needs
    // only the database.
    if (s.moderation) return ModerateAndExit(s);
    board::Operations ops;
    // A token that cannot be read ends the start, so the board does not come up with its admin API
    // quietly missing.
    if (!s.admin_token_file.empty()) {
        try {
            ops.admin_token = board::ReadAdminToken(s.admin_token_file);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "orvenhal-board: %s\n", e.what());
            return 1;
        }
    }
    // /proc/self/exe links to the running program, so its neighbour is found whatever the working
    // directory. If the link cannot be read, the path comes back empty and the bare name is looked
    // for in the working directory.
    if (s.limits.program.empty()) {
        std::error_code ec;
        s.limits.program =
            (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "orvenhal-verify")
                .string();
    }
    // Checked at the start, so a missing verifier shows up here and not at the first queued run.
    // It is required even with --verifiers 0.
    if (access(s.limits.program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "orvenhal-board: cannot run the verifier %s\n",
                     s.limits.program.c_str());
        return 1;
    }

    // SIGINT and SIGTERM end the board cleanly; a thread waits for them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Must come before any thread is created, because threads inherit the mask. A thread with
    // these signals unblocked could receive one and end the process by the default action, and the
    // stopper's sigwait would not see it.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Writing to a connection or pipe whose other end has closed then fails with EPIPE, where the
    // signal would kill the process.
    signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<board::Store> store;
    try {
        // PostgreSQL wins when both databases are given; the SQLite file has a default name, so it
        // is the fallback.
        store = s.postgres.empty() ? board::OpenSqliteStore(s.sqlite)
                                   : board::OpenPostgresStore(s.postgres);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvenhal-board: cannot open the database: %s\n", e.what());
        return 1;
    }

    // Seeds are loaded only for serving: with --no-http the option has no effect and the file is
    // not opened.
    if (s.http && !s.daily_secret_file.empty()) {
        try {
            s.api.daily =
                std::make_shared<board::DailySeeds>(board::LoadDailySecret(s.daily_secret_file));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "orvenhal-board: %s\n", e.what());
            return 1;
        }
    }

    // Has to be set before the pool is built from s.pool below. A verdict that was not written,
    // because the run had been claimed again, is logged with a note but left out of the metrics,
    // so that the run is not counted twice.
    s.pool.on_verdict = [&ops](const board::Job& job, const board::Verdict& verdict, double seconds,
                               bool written) {
        const std::string outcome = verdict.verified ? "verified" : verdict.reason;
        const auto frames = static_cast<std::int64_t>(verdict.frames);
        const std::string said = verdict.verified ? outcome : "refused " + outcome;
        board::LogVerdict(job.id, written ? said : said + " (not written: claimed again)", frames,
                          seconds);
        if (written) ops.metrics.Verdict(outcome, seconds, frames);
    };
    board::VerifierPool pool(*store, s.limits, s.pool);
    // Holds the pool by reference while ops outlives it, so it must not be called once the pool is
    // gone.
    ops.verifiers = [&pool] { return board::VerifierHealth{pool.Threads(), pool.Alive()}; };
    httplib::Server server;
    board::ApiLimits limits{board::RateLimit(s.submit_rate, s.submit_burst),
                            board::RateLimit(s.read_rate, s.read_burst)};
    // True until serving has ended (or never begins).
    std::atomic<bool> serving{s.http};
    // Runs in both modes and inherits the blocked mask that sigwait needs. With --no-http,
    // `serving` is false from the start, so a signal leads straight to stopping the pool. When
    // serving, the pool is stopped last, after listening has ended and no request can wake it any
    // more.
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        // A signal may come before the server runs, when stopping it does
        // nothing: stop it again until serving has ended.
        while (serving) {
            if (server.is_running()) server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pool.Stop();
    });

    int status = 0;
    if (s.http) {
        try {
            // Routes are installed before the port is bound, so no request meets a server without
            // them. The callback lets the API wake this process's verifiers.
            board::InstallApi(
                server, *store, s.api, limits, [&pool] { pool.Wake(); }, &ops);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "orvenhal-board: %s\n", e.what());
            // Not a return: the stopper thread is still joinable, and destroying it while leaving
            // main would call std::terminate. std::exit does not destroy main's locals.
            std::exit(1);
        }
        const int threads = s.http_threads;
        server.new_task_queue = [threads] {
            // The server takes ownership of this object and deletes it when it stops listening.
            return new httplib::ThreadPool(static_cast<std::size_t>(threads));
        };
        // cpp-httplib listens with a backlog of 5, which drops connections
        // under bursts; the socket is noted as it is made and listened on
        // again (which only changes the backlog) once it is bound.
        int listening = -1;
        server.set_socket_options([&listening](socket_t sock) {
            // A callback set here replaces the library's own, so its default options have to be
            // applied by hand.
            httplib::default_socket_options(sock);
            listening = sock;
        });
        // Seconds, then microseconds. A client that stalls would otherwise hold one of the few
        // request threads for as long as it liked.
        server.set_read_timeout(10, 0);
        server.set_write_timeout(10, 0);
        // bind_to_any_port returns the port it got, bind_to_port only whether it worked. Both are
        // brought to one form: the port, or -1 for failure.
        const int port = s.port == 0 ? server.bind_to_any_port(s.host)
                                     : (server.bind_to_port(s.host, s.port) ? s.port : -1);
        if (port < 0) {
            std::fprintf(stderr, "orvenhal-board: cannot listen on %s port %d\n", s.host.c_str(),
                         s.port);
            // Exits without unwinding for the same reason as above: the stopper is still waiting.
            std::exit(1);
        }
        if (listening >= 0) listen(listening, kListenBacklog);
        std::printf("orvenhal-board: listening on http://%s:%d/ (%s)\n", s.host.c_str(), port,
                    s.postgres.empty() ? ("SQLite " + s.sqlite).c_str() : "PostgreSQL");
        // Standard output is fully buffered when it goes to a file or pipe. Without the flush,
        // whoever started the board with --port 0 would not see the chosen port.
        std::fflush(stdout);
        // Blocks for as long as the server runs; the stopper's call to stop() is what ends it
        // normally.
        if (!server.listen_after_bind()) {
            status = 1;
            // Without a signal the stopper would stay in sigwait and the join below would not
            // return. The signal is blocked in this process, so it stays pending until sigwait
            // takes it.
            kill(getpid(), SIGTERM);  // the stopper ends the verifiers
        }
        // Lets the stopper out of its loop and on to the pool, so it has to be set before the
        // join.
        serving = false;
    } else {
        std::printf("orvenhal-board: verifying with %d threads (%s)\n", s.pool.threads,
                    s.postgres.empty() ? ("SQLite " + s.sqlite).c_str() : "PostgreSQL");
        std::fflush(stdout);
    }
    // Serving ended (or there was none): wait for the stop signal, let the
    // verifiers finish what they hold.
    stopper.join();
    return status;
}
