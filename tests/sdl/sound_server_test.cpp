// The sound device against real sound servers that each test starts itself,
// private to it (its own runtime folder), with null sinks as outputs and
// parec on a sink's monitor to hear what the platform plays:
// - PulseAudio: the music heard; its sink removed (another the default), the
//   music heard again on the other and a burst after it; started while the
//   server has no sink at all, no crash, and heard once one is added;
// - PipeWire without a session manager, a server that takes connections but
//   never opens a stream: the platform starts, runs frames and ends at once,
//   silent, through PipeWire's PulseAudio server and through PipeWire itself.
// Each test runs in a process of its own (ctest), since a device that never
// answers is left to itself until the process ends.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "test_support.h"

// Under AddressSanitizer, whole stacks for each allocation: libpulse keeps no
// frame pointers, and only a whole stack shows which leaks are SDL's own
// (tests/lsan.supp). ASAN_OPTIONS adds to this.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

namespace {

using Clock = std::chrono::steady_clock;

const char kBeep[] = ORVENHAL_SDL_FIXTURES "/beep.mp3";
const char kMusic[] = ORVENHAL_MUSIC;

// A program started in the background, ended (SIGTERM) with the test, or
// with the test's process should that crash. What it prints goes to `log`,
// to be shown when it does not come up.
class Background {
public:
    Background(std::vector<std::string> argv, std::string log) : log_(std::move(log)) {
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~Background() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    // Started, and not ended at once (not found, refused to run).
    bool started() const {
        if (pid_ <= 0) return false;
        int status = 0;
        return waitpid(pid_, &status, WNOHANG) == 0;
    }

    // Whether it still runs, and the end of what it printed.
    std::string Report() const {
        const std::string printed = orvenhal_test::ReadBytes(log_);
        return std::string(started() ? "it runs" : "it has ended") + "; it printed:\n" +
               printed.substr(printed.size() > 4000 ? printed.size() - 4000 : 0);
    }

private:
    pid_t pid_ = -1;
    std::string log_;
};

// Runs a shell command (with the test's environment); its standard output.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    pclose(pipe);
    return out;
}

// Keeps the platform's frames going (it takes up a device that has opened
// once a frame) until `done` says so or `seconds` pass.
template <typename Done>
bool FramesUntil(Done done, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        EXPECT_EQ(platform::PumpMessages(), 0);
        platform::PresentScreen();
        if (done()) return true;
    }
    return false;
}

// The loudest sample parec hears on `sink`'s monitor over a fifth of a second.
int Loudness(const std::string& sink) {
    const std::string raw =
        Shell("timeout 0.2 parec --raw --format=s16le --channels=1 --rate=22050 -d " + sink +
              ".monitor 2>/dev/null");
    int loudest = 0;
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
        const auto sample =
            static_cast<Sint16>(static_cast<Uint8>(raw[i]) | (static_cast<Uint8>(raw[i + 1]) << 8));
        loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
    }
    return loudest;
}

constexpr int kHeard = 500;  // of 32767: well above the null sink's silence (0)

// A private PulseAudio server with only its native protocol: no output until
// a test adds a null sink.
class PulseAudioTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("PULSE_RUNTIME_PATH", dir_.File("pulse").c_str(), 1);
        setenv("HOME", dir_.File("").c_str(), 1);  // its cookie
        unsetenv("PULSE_SERVER");
        unsetenv("SDL_AUDIODRIVER");  // SDL's own choice: PulseAudio
        server_ = std::make_unique<Background>(
            std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                     "--disable-shm", "--load=module-native-protocol-unix"},
            dir_.File("pulseaudio.log"));
        ASSERT_TRUE(server_->started()) << "pulseaudio (Debian's pulseaudio package) is needed";
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Shell("pactl info >/dev/null 2>&1 && echo up") != "up\n") {
            ASSERT_LT(Clock::now(), deadline) << "pulseaudio did not answer: " << server_->Report();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Adds a null sink (the default output once it is the only one); its module.
    std::string AddSink(const std::string& name) {
        std::string module = Shell("pactl load-module module-null-sink sink_name=" + name);
        while (!module.empty() && module.back() == '\n') module.pop_back();
        Shell("pactl set-default-sink " + name);
        return module;
    }

    orvenhal_test::ScratchDir dir_;
    std::unique_ptr<Background> server_;
};

TEST_F(PulseAudioTest, TheMusicComesBackOnAnotherSinkAndABurstIsHeardAfterIt) {
    const std::string first = AddSink("first");
    ASSERT_FALSE(first.empty());
    orvenhal_test::StartedPlatform started;
    ASSERT_EQ(started.init_result(), 0);
    const int music = platform::LoadSound(kMusic, 1, -1);
    const int burst = platform::LoadSound(kBeep, 1, -1);
    ASSERT_GE(music, 0);
    ASSERT_GE(burst, 0);
    EXPECT_EQ(platform::PlaySound(music, 3, 1), 0);
    EXPECT_TRUE(FramesUntil([] { return Loudness("first") > kHeard; }, 10))
        << "the music is not heard";

    // Another sink becomes the default and the game's own goes, taking the
    // game's stream with it (this server moves no streams). The server is never
    // left without a default sink: SDL 2.26's own PulseAudio thread crashes on
    // a change it hears about meanwhile, which no code outside SDL can prevent.
    AddSink("second");
    Shell("pactl unload-module " + first);
    EXPECT_TRUE(FramesUntil([] { return Loudness("second") > kHeard; }, 10))
        << "the music is not heard on the new sink";

    EXPECT_EQ(platform::StopSound(music), 0);
    EXPECT_TRUE(FramesUntil([] { return Loudness("second") == 0; }, 5));
    EXPECT_TRUE(FramesUntil(
        [burst] {
            platform::PlaySound(burst, 1, 1);
            return Loudness("second") > kHeard;
        },
        10))
        << "the burst is not heard";
}

TEST_F(PulseAudioTest, StartedWithNoSinkTheGameRunsAndIsHeardOnceOneIsAdded) {
    orvenhal_test::StartedPlatform started;
    ASSERT_EQ(started.init_result(), 0);
    const int music = platform::LoadSound(kMusic, 1, -1);
    ASSERT_GE(music, 0);  // kept until a device opens
    EXPECT_EQ(platform::PlaySound(music, 3, 1), 0);
    FramesUntil([] { return false; }, 0.5);  // silent frames, no crash
    AddSink("late");
    EXPECT_TRUE(FramesUntil([] { return Loudness("late") > kHeard; }, 10))
        << "the music is not heard";
}

// PipeWire and its PulseAudio server, with no session manager: connections
// are taken, but a stream never starts.
class SilentServerTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", dir_.File("").c_str(), 1);
        setenv("HOME", dir_.File("").c_str(), 1);
        unsetenv("PULSE_RUNTIME_PATH");
        unsetenv("PULSE_SERVER");
        pipewire_ = std::make_unique<Background>(std::vector<std::string>{"pipewire"},
                                                 dir_.File("pipewire.log"));
        ASSERT_TRUE(pipewire_->started()) << "pipewire is needed";
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Shell("test -S " + dir_.File("pipewire-0") + " && echo up") != "up\n") {
            ASSERT_LT(Clock::now(), deadline) << "pipewire did not start: " << pipewire_->Report();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Made before the server and the first pactl: both create it when it
        // is missing, and pipewire-pulse gives up when it loses that race.
        ASSERT_EQ(mkdir(dir_.File("pulse").c_str(), 0700), 0);
        pulse_ = std::make_unique<Background>(std::vector<std::string>{"pipewire-pulse"},
                                              dir_.File("pipewire-pulse.log"));
        ASSERT_TRUE(pulse_->started()) << "pipewire-pulse is needed";
        while (Shell("pactl info >/dev/null 2>&1 && echo up") != "up\n") {
            ASSERT_LT(Clock::now(), deadline)
                << "pipewire-pulse did not answer: " << pulse_->Report()
                << "\npipewire: " << pipewire_->Report()
                << "\npactl info: " << Shell("timeout 5 pactl info 2>&1");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Starts the platform, loads and plays, runs 30 frames and ends: all of it
    // well within the half minute the server would take to give up.
    void PlaysSilentlyAndEndsAtOnce() {
        const auto began = Clock::now();
        {
            orvenhal_test::StartedPlatform started;
            ASSERT_EQ(started.init_result(), 0);
            const int music = platform::LoadSound(kBeep, 1, -1);
            platform::PlaySound(music, 3, 1);
            for (int frame = 0; frame < 30; ++frame) {
                EXPECT_EQ(platform::PumpMessages(), 0);
                platform::PresentScreen();
            }
        }
        EXPECT_LT(Clock::now() - began, std::chrono::seconds(10));
    }

    orvenhal_test::ScratchDir dir_;
    std::unique_ptr<Background> pipewire_;
    std::unique_ptr<Background> pulse_;
};

TEST_F(SilentServerTest, ThroughItsPulseAudioServer) {
    unsetenv("SDL_AUDIODRIVER");
    PlaysSilentlyAndEndsAtOnce();
}

TEST_F(SilentServerTest, ThroughPipeWireItself) {
    setenv("SDL_AUDIODRIVER", "pipewire", 1);
    PlaysSilentlyAndEndsAtOnce();
}

}  // namespace
