// Asks the system's sound server, before SDL opens anything, whether it has an
// output to play to. SDL's PulseAudio support crashes at start when the
// server has no default sink (no output at all), and waits half a minute for
// a server that takes connections but never answers; the sound device is
// opened only once this says there is an output. Linux asks PulseAudio (or
// PipeWire's PulseAudio server) through libpulse, loaded only when asked
// (linux/sound_server.cpp); elsewhere there is nothing to ask
// (sound_server_none.cpp). Chosen by src/CMakeLists.txt.
#pragma once

namespace platform::sdl {

enum class SoundServer {
    kUnknown,    // no such server to ask: SDL goes its own way
    kHasOutput,  // it answered with a default output
    kNoOutput,   // it has no default output, or did not answer within the time
};

// Blocks for up to `timeout_ms` milliseconds; safe on any thread.
SoundServer AskSoundServer(int timeout_ms);

}  // namespace platform::sdl
