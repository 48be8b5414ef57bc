// Recording a session to a replay file as it is played, and playing one back:
// the two input filters that the entry point puts between a backend and the
// game. Frames are counted by PumpMessages, one per pass of the scene loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/replay/replay_format.h"
#include "platform/session.h"
#include "platform/whole_file.h"

namespace replay {

// Largest replay file read, in bytes: a day of play is a few tens of MiB.
inline constexpr std::size_t kMaxFileBytes = platform::kMaxWholeFileBytes;

// Notes what the game reads each frame and writes it to the file as it goes.
// Every complete record reaches the operating system at the end of the frame
// that completes it, so a crash or a kill loses at most the last few frames
// (a record waits for up to 14 unchanged frames to fold into it).
//
// The file is created only once InitPlatform has succeeded, when the seed is
// known: a second copy of the game, which ends at once, never touches the
// recording of the first. When it cannot be created the session ends there.
class Recorder final : public platform::InputFilter {
public:
    // `header` gives the rules and program version; the seed is InitPlatform's.
    Recorder(std::string path, Header header)
        : path_(std::move(path)), header_(std::move(header)) {}
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    ~Recorder() override;

    // Called by the entry point after the scene loop: writes the last frame
    // and the end mark, and closes the file. false, with one line of why in
    // `error`, when the file could not be created or a write failed. No file
    // is made when InitPlatform never succeeded.
    bool Close(std::string& error);
    // Called between frames (after the game's update, before the next
    // PumpMessages): writes every frame so far, the one just played included,
    // as final records, so that the file as it stands replays to this point.
    // Nothing when the file was never created.
    void Commit();

    bool BeginFrame(bool window_open) override;
    std::uint32_t Seed(std::uint32_t live) override;
    void Keyboard(char keys[256]) override;
    int MouseButtons(int live) override;
    void MousePosition(int* x, int* y) override;

private:
    void Write(const std::vector<std::uint8_t>& bytes);

    std::string path_;
    Header header_;
    std::FILE* file_ = nullptr;
    std::string error_;  // set once the file fails; the session then ends
    Encoder encoder_;
    FrameInput frame_;  // what the game has read in the open frame (or the last one)
    bool frame_open_ = false;
    std::vector<std::uint8_t> bytes_;  // reused for each frame's output
};

// Plays a replay file back: hands the game each recorded frame's input in
// turn and the recorded seed, and ends the session where the recording ends.
class Player final : public platform::InputFilter {
public:
    Player() = default;
    // The decoder points into the bytes read.
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    enum class Ending {
        kNotYet,     // frames remain
        kComplete,   // the end mark was reached
        kCutShort,   // the file stops before its end mark (the recording was interrupted)
        kMalformed,  // a record cannot be read; error() says why
        kClosed,     // the window was closed while frames remained
    };

    // Called by the entry point before the scene loop. Reads the whole of
    // `path` and checks its header against the rules this program plays.
    // false, with one line of why in `error`, when it is no replay this
    // program can play.
    bool Open(const std::string& path, int rules_version, std::string& error);
    // The same over bytes already read (the fuzz target's way in).
    bool Load(std::vector<std::uint8_t> bytes, int rules_version, std::string& error);
    // Frames a second to keep to while playing back; 0 (the default) runs
    // them as fast as they come.
    void SetPace(int frames_per_second);

    const Header& header() const { return header_; }
    Ending ending() const { return ending_; }
    const std::string& error() const { return decoder_.error(); }
    // Frames handed to the game so far.
    std::uint64_t frames() const { return decoder_.frames(); }

    bool BeginFrame(bool window_open) override;
    std::uint32_t Seed(std::uint32_t live) override;
    void Keyboard(char keys[256]) override;
    int MouseButtons(int live) override;
    void MousePosition(int* x, int* y) override;

private:
    void KeepPace();

    std::vector<std::uint8_t> bytes_;
    Decoder decoder_{nullptr, 0};
    Header header_;
    FrameInput frame_;
    Ending ending_ = Ending::kNotYet;
    std::chrono::steady_clock::duration period_{};
    std::chrono::steady_clock::time_point next_due_{};
};

}  // namespace replay
