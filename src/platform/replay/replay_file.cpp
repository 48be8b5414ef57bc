// The recording and playback filters, and reading a replay file.
#include "platform/replay/replay_file.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/whole_file.h"

namespace replay {

// --- Recorder -------------------------------------------------------------------

Recorder::~Recorder() {
    // Closes the file without Commit or Finish, so a recorder destroyed before Close loses the
    // open frame and whatever the encoder still holds.
    if (file_ != nullptr) std::fclose(file_);
}

void Recorder::Write(const std::vector<std::uint8_t>& bytes) {
    // After the first error nothing more is written, so no later bytes can land behind a gap. An
    // encoder call that yields no bytes costs no flush.
    if (file_ == nullptr || !error_.empty() || bytes.empty()) return;
    // Flushing each write hands the bytes to the system at once, so a crash of the program loses
    // only what was not yet passed to Write.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
        std::fflush(file_) != 0) {
        error_ = std::string("the replay could not be written in full: ") + std::strerror(errno);
    }
}

bool Recorder::BeginFrame(bool window_open) {
    // A frame's input is read after its BeginFrame, so it is complete only when the next one
    // begins, and is encoded here. The scene loop pumps messages before start-up seeds the
    // generator, so the first frame opens with no file yet and is written one pass later, behind
    // the header.
    if (frame_open_) {
        bytes_.clear();
        encoder_.AddFrame(frame_, bytes_);
        Write(bytes_);
        frame_open_ = false;
    }
    // What the game does not read in a frame stays as it was: its record is
    // smaller, and playback answers any read with the same values.
    // A recording that cannot be written ends the session rather than let a
    // run go unrecorded.
    frame_open_ = window_open && error_.empty();
    return frame_open_;
}

std::uint32_t Recorder::Seed(std::uint32_t live) {
    // A second call must not reopen the file: "wb" would empty it.
    if (file_ != nullptr || !error_.empty()) return live;
    file_ = std::fopen(path_.c_str(), "wb");
    if (file_ == nullptr) {
        error_ = std::string("cannot write the replay: ") + std::strerror(errno);
        return live;
    }
    header_.seed = live;
    Write(Encoder::EncodeHeader(header_));
    return live;
}

void Recorder::Keyboard(char keys[256]) {
    // Backends give 0 or 1; the file keeps down or up, so the game gets that too.
    for (std::size_t k = 0; k < frame_.keys.size(); ++k) {
        keys[k] = keys[k] != 0 ? 1 : 0;
        frame_.keys[k] = keys[k];
    }
}

int Recorder::MouseButtons(int live) {
    frame_.buttons = live;
    return live;
}

void Recorder::MousePosition(int* x, int* y) {
    // Both pointers must be set: the live position is read through them and left unchanged.
    frame_.mouse_x = *x;
    frame_.mouse_y = *y;
}

void Recorder::Commit() {
    if (file_ == nullptr) return;
    bytes_.clear();
    // Clearing the flag keeps the next BeginFrame from adding this frame again. Input read between
    // the two would miss this frame's record.
    if (frame_open_) {
        encoder_.AddFrame(frame_, bytes_);
        frame_open_ = false;
    }
    encoder_.Flush(bytes_);
    Write(bytes_);
}

bool Recorder::Close(std::string& error) {
    if (file_ != nullptr) {
        Commit();
        bytes_.clear();
        encoder_.Finish(bytes_);
        Write(bytes_);
        // An earlier error is kept, since it names the first failure.
        if (std::fclose(file_) != 0 && error_.empty()) {
            error_ =
                std::string("the replay could not be written in full: ") + std::strerror(errno);
        }
        // Keeps the destructor from closing the file twice.
        file_ = nullptr;
    }
    error = error_;
    return error_.empty();
}

// --- Player ---------------------------------------------------------------------

bool Player::Open(const std::string& path, int rules_version, std::string& error) {
    std::vector<std::uint8_t> bytes;
    // Load runs only if the read succeeded, so `error` comes from the step that failed.
    return platform::ReadWholeFile(path, bytes, error) &&
           Load(std::move(bytes), rules_version, error);
}

bool Player::Load(std::vector<std::uint8_t> bytes, int rules_version, std::string& error) {
    // The decoder reads from this buffer through a pointer, so the bytes must be in place first
    // and stay unchanged while frames are decoded.
    bytes_ = std::move(bytes);
    decoder_ = Decoder(bytes_.data(), bytes_.size());
    switch (decoder_.ReadHeader(header_)) {
        // Here kFrame means the header was read whole.
        case Decoder::Result::kFrame:
            break;
        case Decoder::Result::kCutShort:
            error = "the file ends inside its header";
            return false;
        default:
            error = decoder_.error();
            return false;
    }
    if (header_.rules_version != rules_version) {
        const std::string by = header_.program_version.empty()
                                   ? "another version of Orvenhal"
                                   : "Orvenhal " + header_.program_version;
        error = "recorded by " + by + ", whose rules differ (rules " +
                std::to_string(header_.rules_version) + "; this program plays rules " +
                std::to_string(rules_version) + ")";
        return false;
    }
    return true;
}

void Player::SetPace(int frames_per_second) {
    // Integer division rounds down: 60 on a nanosecond clock gives 16,666,666 ns. A zero period
    // turns pacing off.
    period_ = frames_per_second > 0
                  ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::seconds(1)) /
                        frames_per_second
                  : std::chrono::steady_clock::duration{};
}

void Player::KeepPace() {
    if (period_.count() == 0) return;
    auto now = std::chrono::steady_clock::now();
    if (next_due_.time_since_epoch().count() != 0 && now < next_due_) {
        std::this_thread::sleep_until(next_due_);
        now = std::chrono::steady_clock::now();
    }
    // On a fixed schedule, so that rounding in each sleep does not add up; a
    // frame that ran late (or a pause while the window was inactive) starts
    // the schedule again.
    if (next_due_.time_since_epoch().count() == 0 || now > next_due_ + period_) {
        // At 60 a second, a frame due at 100 ms but reached at 110 leaves the next due at 116.7;
        // reached at 120, it moves the next to 136.7.
        next_due_ = now + period_;
    } else {
        next_due_ += period_;
    }
}

bool Player::BeginFrame(bool window_open) {
    // The first ending stands: later calls neither wait nor decode.
    if (ending_ != Ending::kNotYet) return false;
    if (!window_open) {
        ending_ = Ending::kClosed;
        return false;
    }
    KeepPace();
    // Each call replaces frame_, which the input reads below answer from until the next call.
    switch (decoder_.NextFrame(frame_)) {
        case Decoder::Result::kFrame:
            return true;
        case Decoder::Result::kEnd:
            ending_ = Ending::kComplete;
            break;
        case Decoder::Result::kCutShort:
            ending_ = Ending::kCutShort;
            break;
        case Decoder::Result::kMalformed:
            ending_ = Ending::kMalformed;
            break;
    }
    return false;
}

std::uint32_t Player::Seed(std::uint32_t /*live*/) {
    // The live seed is ignored, since the recorded input only fits the random draws it was played
    // against.
    return header_.seed;
}

void Player::Keyboard(char keys[256]) {
    for (std::size_t k = 0; k < frame_.keys.size(); ++k) keys[k] = frame_.keys[k];
}

int Player::MouseButtons(int /*live*/) {
    return frame_.buttons;
}

void Player::MousePosition(int* x, int* y) {
    *x = frame_.mouse_x;
    *y = frame_.mouse_y;
}

}  // namespace replay
