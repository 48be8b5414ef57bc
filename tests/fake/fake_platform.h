// A scripted, headless implementation of the platform layer for tests and
// benchmarks. It records every call with its arguments, plays input from a
// per-frame script, runs a virtual clock and hands out exact random values.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fake {

// What the game sees from keyboard and mouse during one frame.
struct Input {
    std::array<char, 256> keys{};
    int buttons = 0;
    int mouse_x = 0;
    int mouse_y = 0;
};

// An image file as the fake "decodes" it; a missing entry fails to load.
struct ImageFile {
    int width = 0;
    int height = 0;
};

struct Config {
    bool init_fails = false;
    // PumpMessages reports a closed window once it has been called this many
    // times (-1: never).
    int pumps_before_close = -1;
    // Virtual milliseconds that pass at each ElapsedMilliseconds and each
    // PresentScreen call.
    int ms_per_clock_read = 0;
    int ms_per_present = 0;
    // Record each call in the log (off for long runs).
    bool record = true;
    std::map<std::string, ImageFile> images;
    // Sound files that fail to load; every other path loads.
    std::vector<std::string> broken_sounds;
};

// The fake's whole state; tests read and write it directly.
struct State {
    Config config;
    std::vector<std::string> log;  // "Operation(arg,arg,...)" per call
    Input input;                   // what input operations answer now
    std::deque<Input> script;      // consumed one entry per PumpMessages
    // When set, called at each PumpMessages (after the script) with the input
    // of the frame to come, to change it: a player that looks at the game
    // before each frame, or a test that takes stock.
    std::function<void(Input&)> before_frame;
    std::deque<int> clock_readings;  // answered first by ElapsedMilliseconds
    std::deque<int> random_values;   // answered first by RandomUpTo
    int now_ms = 1000;
    int pump_calls = 0;
    bool initialised = false;
    std::string caption;
    int images_loaded = 0;  // handles handed out
    std::vector<ImageFile> image_handles;
    std::vector<std::string> sound_handles;
    unsigned random_seed = 5489u;
    // SetFastForward: drawing, presenting, sound and waits do nothing and
    // are not logged; the looping plays made meanwhile and not stopped, by
    // handle, are played (and logged) when it ends.
    bool fast_forward = false;
    std::set<int> skipped_loops;
};

State& Get();
// Back to a fresh fake: default config, empty log and queues, no handles.
void Reset();
// Registers the seven game files with plausible sizes.
void InstallStandardFiles();
// Log entries that start with `prefix`, in order.
std::vector<std::string> CallsStartingWith(const std::string& prefix);
// Names of the logged operations, without arguments.
std::vector<std::string> OperationNames();

}  // namespace fake
