// The real game binary, started as a player would start it, from the folder
// that holds img/ and msc/ (all seven files are loaded and decoded):
//  - StartUp: from launch to the first title frame on screen. A preloaded
//    probe notes when the first SDL_RenderPresent returns; the game ends
//    itself after that frame (ORVENHAL_EXIT_AFTER_FRAMES=1), and the time to
//    its exit is reported beside it.
//  - StartUpPaired: the same, each launch of the game paired with one of a
//    minimal SDL program (minimal_sdl.cpp: the same window, one cleared frame)
//    right after it, so that both meet the same machine; the counters give
//    both medians and the median of the game's time over the minimal one's.
//  - TitleIdle: the title screen's CPU use, sampled from /proc over five
//    seconds once the title is up, in percent of one core; also in full
//    screen (F11) on a 1920 x 1080 X server of its own, at 2x, and on a
//    1366 x 768 one, fitted (1024 x 768, reduced sharp from 2x).
// Each runs with SDL's dummy video driver, and again on the X display of the
// environment (run the program under xvfb-run for that). Sound goes to SDL's
// dummy audio driver. The game runs in a network namespace of its own, where
// its one-copy guard (an abstract socket) does not meet a copy that someone
// else is running on the machine.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "summary.h"

namespace {

constexpr const char* kGameFiles[] = {"img/my.png",       "img/bullet.png", "img/title.png",
                                      "img/enemy.png",    "msc/hametu.mp3", "msc/s-burst01.mp3",
                                      "msc/m-burst03.mp3"};

// kFullScreen: the title in full screen on a 1920 x 1080 X server of the
// benchmark's own, with openbox (full screen needs a window manager), F11
// pressed through xdotool.
// kFullScreenFitted: the same on a 1366 x 768 X server.
enum class Display { kDummy, kX11, kFullScreen, kFullScreenFitted };

bool IsFullScreen(Display display) {
    return display == Display::kFullScreen || display == Display::kFullScreenFitted;
}

// The size of the full-screen display's X server, as xdotool writes it.
const char* ScreenSize(Display display) {
    return display == Display::kFullScreenFitted ? "1366x768" : "1920x1080";
}

double Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Launch {
    pid_t pid = -1;
    double started = 0.0;  // monotonic seconds, just before fork
    std::string probe_file;
};

// The X displays that Display::kFullScreen and kFullScreenFitted run on ("" until started).
std::string g_big_screens[2];

std::string& BigScreenOf(Display display) {
    return g_big_screens[display == Display::kFullScreenFitted ? 1 : 0];
}

// Starts `program` (the game, by default) with ORVENHAL_EXIT_AFTER_FRAMES=frames;
// std::nullopt if it cannot.
std::optional<Launch> StartGame(Display display, int frames,
                                const char* program = ORVENHAL_GAME_BINARY) {
    Launch launch;
    char probe[] = "/tmp/orvenhal-probe-XXXXXX";
    const int fd = mkstemp(probe);
    if (fd < 0) return std::nullopt;
    close(fd);
    std::remove(probe);  // the probe writes it when the first frame is up
    launch.probe_file = probe;
    const std::string frames_text = std::to_string(frames);
    launch.started = Now();
    launch.pid = fork();
    if (launch.pid < 0) return std::nullopt;
    if (launch.pid == 0) {
        if (chdir(ORVENHAL_SOURCE_DIR) != 0) _exit(126);
        // A fresh network namespace (root only): the one-copy guard cannot
        // see another player's copy there. Without it the game runs as is.
        unshare(CLONE_NEWNET);
        setenv("ORVENHAL_EXIT_AFTER_FRAMES", frames_text.c_str(), 1);
        setenv("ORVENHAL_PROBE_FILE", launch.probe_file.c_str(), 1);
        setenv("LD_PRELOAD", ORVENHAL_PROBE_LIBRARY, 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (display == Display::kDummy) {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
        } else {
            unsetenv("SDL_VIDEODRIVER");
        }
        if (IsFullScreen(display)) setenv("DISPLAY", BigScreenOf(display).c_str(), 1);
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    return launch;
}

// Waits for the game to end; kills it (by its pid) after `limit` seconds.
// Returns the exit time (monotonic seconds) and whether it ended by itself.
std::pair<double, bool> WaitForExit(const Launch& launch, double limit, rusage* usage) {
    int status = 0;
    while (true) {
        const pid_t done = wait4(launch.pid, &status, WNOHANG, usage);
        if (done == launch.pid) break;
        if (Now() - launch.started > limit) {
            kill(launch.pid, SIGKILL);
            wait4(launch.pid, &status, 0, usage);
            return {Now(), false};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {Now(), WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// When the first frame was on screen (monotonic seconds), from the probe's file.
std::optional<double> FirstFrameTime(const Launch& launch) {
    std::ifstream in(launch.probe_file);
    long long ns = 0;
    if (!(in >> ns)) return std::nullopt;
    std::remove(launch.probe_file.c_str());
    return static_cast<double>(ns) * 1e-9;
}

// utime + stime of a running process, in seconds.
std::optional<double> CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    // Fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::vector<std::string> f;
    for (std::string word; fields >> word;) f.push_back(word);
    if (f.size() < 13) return std::nullopt;
    const double ticks = std::stod(f[11]) + std::stod(f[12]);  // utime, stime
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool GameFilesPresent() {
    for (const char* file : kGameFiles) {
        if (access((std::string(ORVENHAL_SOURCE_DIR) + "/" + file).c_str(), R_OK) != 0)
            return false;
    }
    return true;
}

// Output of a shell command, or std::nullopt when it fails.
std::optional<std::string> Output(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    return pclose(pipe) == 0 ? std::optional<std::string>(text) : std::nullopt;
}

// The X server and its window manager for a full-screen display, started on
// first use and ended (by their pids) when the program ends.
struct BigScreen {
    pid_t server = -1;
    pid_t window_manager = -1;

    ~BigScreen() {
        for (pid_t pid : {window_manager, server}) {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    }

    // Starts both; false when Xvfb or openbox is missing or does not come up.
    bool Start(Display display) {
        std::string& big_screen = BigScreenOf(display);
        const std::string screen_mode = std::string(ScreenSize(display)) + "x24";
        int ends[2];
        if (pipe(ends) != 0) return false;
        server = fork();
        if (server == 0) {
            close(ends[0]);
            const std::string fd = std::to_string(ends[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen_mode.c_str(),
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ends[1]);
        std::string number;
        char c = 0;
        while (server > 0 && read(ends[0], &c, 1) == 1 && c != '\n') number += c;
        close(ends[0]);
        if (number.empty()) return false;
        big_screen = ":" + number;
        window_manager = fork();
        if (window_manager == 0) {
            setenv("DISPLAY", big_screen.c_str(), 1);
            if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(126);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready once it names itself on the root window.
        for (int i = 0; i < 200; ++i) {
            const auto root =
                Output("xprop -display " + big_screen + " -root _NET_SUPPORTING_WM_CHECK");
            if (root && root->find("window id") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

// Presses F11 in the game's window on the big screen and waits until the
// window covers the screen; false when it does not within ten seconds.
bool EnterFullScreen(Display display) {
    const std::string env = "DISPLAY=" + BigScreenOf(display) + " ";
    if (!Output(env +
                "xdotool search --sync --name '^Orvenhal$' windowactivate --sync key F11 2>&1")) {
        return false;
    }
    for (int i = 0; i < 200; ++i) {
        const auto geometry =
            Output(env + "xdotool search --name '^Orvenhal$' getwindowgeometry 2>/dev/null");
        if (geometry &&
            geometry->find(std::string("Geometry: ") + ScreenSize(display)) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool CheckEnvironment(benchmark::State& state, Display display) {
    if (!GameFilesPresent()) {
        state.SkipWithError("img/ and msc/ do not hold all seven files");
        return false;
    }
    if (display == Display::kX11 && std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no X display: run under xvfb-run");
        return false;
    }
    if (IsFullScreen(display) && BigScreenOf(display).empty()) {
        static BigScreen screens[2];
        if (!screens[display == Display::kFullScreenFitted ? 1 : 0].Start(display)) {
            state.SkipWithError(
                "cannot start Xvfb with openbox (install xvfb, openbox, x11-utils, xdotool)");
            return false;
        }
    }
    return true;
}

void StartUp(benchmark::State& state, Display display) {
    if (!CheckEnvironment(state, display)) return;
    double exit_total = 0.0;
    double cpu_total = 0.0;
    int runs = 0;
    for (auto _ : state) {
        const auto launch = StartGame(display, 1);
        if (!launch) {
            state.SkipWithError("cannot start the game");
            return;
        }
        rusage usage{};
        const auto [ended, clean] = WaitForExit(*launch, 20.0, &usage);
        const auto first = FirstFrameTime(*launch);
        if (!clean || !first) {
            state.SkipWithError("the game did not show a frame and exit cleanly");
            return;
        }
        state.SetIterationTime(*first - launch->started);
        exit_total += ended - launch->started;
        cpu_total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
        ++runs;
    }
    state.counters["to_exit_ms"] = runs > 0 ? exit_total / runs * 1e3 : 0.0;
    state.counters["cpu_ms"] = runs > 0 ? cpu_total / runs * 1e3 : 0.0;
}

// Launches `program`, waits for its exit, and returns the time from launch to
// its first frame; std::nullopt when it does not show one and end cleanly.
std::optional<double> TimeToFirstFrame(Display display, const char* program) {
    const auto launch = StartGame(display, 1, program);
    if (!launch) return std::nullopt;
    rusage usage{};
    const auto [ended, clean] = WaitForExit(*launch, 20.0, &usage);
    const auto first = FirstFrameTime(*launch);
    if (!clean || !first) return std::nullopt;
    return *first - launch->started;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

void StartUpPaired(benchmark::State& state, Display display) {
    if (!CheckEnvironment(state, display)) return;
    std::vector<double> game;
    std::vector<double> minimal;
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto game_time = TimeToFirstFrame(display, ORVENHAL_GAME_BINARY);
        const auto minimal_time = TimeToFirstFrame(display, ORVENHAL_MINIMAL_SDL_BINARY);
        if (!game_time || !minimal_time) {
            state.SkipWithError(
                "the game or the minimal program did not show a frame and exit cleanly");
            return;
        }
        state.SetIterationTime(*game_time);
        game.push_back(*game_time);
        minimal.push_back(*minimal_time);
        ratios.push_back(*game_time / *minimal_time);
    }
    if (game.empty()) return;
    state.counters["game_ms"] = Median(game) * 1e3;
    state.counters["minimal_ms"] = Median(minimal) * 1e3;
    state.counters["ratio"] = Median(ratios);
}

void TitleIdle(benchmark::State& state, Display display) {
    if (!CheckEnvironment(state, display)) return;
    constexpr double kSettle = 1.5;  // seconds after launch before sampling
    constexpr double kWindow = 5.0;  // seconds sampled
    constexpr int kFrames = 600;     // 10 s at 60 Hz, more than settle + window
    double percent = 0.0;
    double fps = 0.0;
    for (auto _ : state) {
        const auto launch = StartGame(display, kFrames);
        if (!launch) {
            state.SkipWithError("cannot start the game");
            return;
        }
        if (IsFullScreen(display) && !EnterFullScreen(display)) {
            kill(launch->pid, SIGKILL);
            waitpid(launch->pid, nullptr, 0);
            state.SkipWithError("F11 did not make the window cover the screen");
            return;
        }
        std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                      std::chrono::duration<double>(kSettle));
        const double t0 = Now();
        const auto c0 = CpuSeconds(launch->pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(kWindow));
        const double t1 = Now();
        const auto c1 = CpuSeconds(launch->pid);
        rusage usage{};
        const auto [ended, clean] = WaitForExit(*launch, 30.0, &usage);
        const auto first = FirstFrameTime(*launch);
        if (!c0 || !c1 || !clean || !first) {
            state.SkipWithError("the title did not run through the sampling window");
            return;
        }
        state.SetIterationTime(t1 - t0);
        percent = (*c1 - *c0) / (t1 - t0) * 100.0;
        // Frames after the first, over the time from the first to the exit.
        fps = (kFrames - 1) / (ended - *first);
    }
    state.counters["cpu_percent"] = percent;
    state.counters["frames_per_s"] = fps;
}

void Register() {
    for (Display display : {Display::kDummy, Display::kX11}) {
        const std::string name = display == Display::kDummy ? "dummy" : "x11";
        benchmark::RegisterBenchmark(("StartUp/" + name).c_str(), StartUp, display)
            ->Iterations(10)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("StartUpPaired/" + name).c_str(), StartUpPaired, display)
            ->Iterations(20)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("TitleIdle/" + name).c_str(), TitleIdle, display)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    benchmark::RegisterBenchmark("TitleIdle/full_screen_1920x1080", TitleIdle, Display::kFullScreen)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("TitleIdle/full_screen_1366x768", TitleIdle,
                                 Display::kFullScreenFitted)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    bench::MedianKeeper keeper;
    return bench::RunBenchmarks(argc, argv, keeper) ? 0 : 1;
}
