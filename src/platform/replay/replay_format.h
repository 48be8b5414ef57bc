// The replay file format: a small header, then one record per frame holding
// what the game read from the keyboard and the mouse in that frame, as changes
// from the frame before. docs/replay-format.md describes the bytes; this is
// the one place that writes and reads them. Nothing here touches a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace replay {

// The first eight bytes of every replay file.
inline constexpr std::array<std::uint8_t, 8> kMagic = {'O', 'R', 'V', 'R', 'P', 'L', 'Y', 0x1A};
// The format this code writes, and the newest it reads.
inline constexpr int kFormatVersion = 1;
// Longest program version text a header may carry, in bytes.
inline constexpr std::size_t kMaxProgramVersionLength = 32;

struct Header {
    int rules_version = 0;        // the game's rules when recorded; replays need the same
    std::uint32_t seed = 0;       // the random generator's seed
    std::string program_version;  // printable ASCII, for messages only
};

// What the game read in one frame. Key entries are 0 or 1.
struct FrameInput {
    std::array<char, 256> keys{};
    std::int32_t buttons = 0;
    std::int32_t mouse_x = 0;
    std::int32_t mouse_y = 0;

    bool operator==(const FrameInput&) const = default;
};

// Builds the bytes of a replay: the header, then frames one by one. Unchanged
// frames are folded into the record before them, so a record's bytes are
// final only once the next frame differs or Flush is called.
class Encoder {
public:
    // The header's bytes; call once, first.
    static std::vector<std::uint8_t> EncodeHeader(const Header& header);

    // Takes the next frame. Complete records are appended to `out`.
    void AddFrame(const FrameInput& frame, std::vector<std::uint8_t>& out);
    // Appends the record still held back (if any), so that `out` holds every
    // frame given so far. Further frames may follow.
    void Flush(std::vector<std::uint8_t>& out);
    // Flushes, then appends the end mark with the number of frames.
    void Finish(std::vector<std::uint8_t>& out);

    std::uint64_t frames() const { return frames_; }

private:
    FrameInput previous_;                // the last frame given
    std::vector<std::uint8_t> pending_;  // the record of the frames not yet flushed
    int pending_repeats_ = -1;  // unchanged frames after the pending record's own; -1: none pending
    std::uint64_t frames_ = 0;
};

// Reads the bytes of a replay. Never reads past the end, never allocates by a
// count taken from the bytes.
class Decoder {
public:
    enum class Result {
        kFrame,      // a frame was read
        kEnd,        // the end mark: the recording is complete
        kCutShort,   // the bytes stop before the end mark (a crash or a kill)
        kMalformed,  // the bytes cannot be a replay; error() says why
    };

    Decoder(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Reads and checks the header. kFrame when it is good (further frames
    // follow), kCutShort when the bytes end inside it, kMalformed otherwise.
    Result ReadHeader(Header& header);
    // The next frame into `frame` (which holds the previous one on entry).
    Result NextFrame(FrameInput& frame);

    const std::string& error() const { return error_; }
    std::uint64_t frames() const { return frames_; }

private:
    enum class Number { kRead, kCutShort, kTooLarge };

    bool ReadByte(std::uint8_t& byte);
    // An unsigned LEB128 number of at most `bits` bits (32 or 64).
    Number ReadVarint(std::uint64_t& value, int bits);
    Result Fail(const std::string& why);

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    int repeats_left_ = 0;
    std::uint64_t frames_ = 0;
    std::string error_;
};

}  // namespace replay
