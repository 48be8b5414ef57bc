// Encoding and decoding of replay bytes. The layout is in
// docs/replay-format.md; in short, a record starts with a tag byte:
//   low four bits   which of buttons, cursor x, cursor y, keys changed
//   high four bits  0..14: how many unchanged frames follow this one
//   0xF0            the end mark, then the number of frames
// and carries the changes in that order: the buttons as an unsigned LEB128,
// each cursor axis as a zigzag LEB128 of its wrapping 32-bit difference, and
// the keys as a count (1..256) then the codes of the keys that went down or up.
#include "platform/replay/replay_format.h"

namespace replay {
namespace {

constexpr std::uint8_t kButtonsChanged = 1;
constexpr std::uint8_t kMouseXChanged = 2;
constexpr std::uint8_t kMouseYChanged = 4;
constexpr std::uint8_t kKeysChanged = 8;
// Fourteen is the most the tag can hold: fifteen in the high four bits would make a record with no
// changes equal to kEndMark.
constexpr int kMaxRepeats = 14;
constexpr std::uint8_t kEndMark = 0xF0;
constexpr std::size_t kKeyCount = 256;

// Writes seven bits at a time, lowest first, with the top bit set on every byte but the last. 300
// becomes 0xAC 0x02, and 0 still takes one byte.
void PutVarint(std::uint64_t value, std::vector<std::uint8_t>& out) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

// The wrapping difference b - a as a zigzag code: small steps either way stay small.
std::uint32_t ZigzagDelta(std::int32_t a, std::int32_t b) {
    // Subtracting as unsigned keeps a jump across the 32-bit range from being signed overflow.
    // Going from 10 to 7 gives d = -3, and the line below turns that into 5.
    const auto d =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(b) - static_cast<std::uint32_t>(a));
    return (static_cast<std::uint32_t>(d) << 1) ^ static_cast<std::uint32_t>(d >> 31);
}

// Undoes ZigzagDelta: the low bit of the code selects whether the rest is inverted. From 10, code
// 5 gives 2 inverted, which is -3, and so 7 again.
std::int32_t ApplyZigzag(std::int32_t a, std::uint32_t code) {
    const std::uint32_t d = (code >> 1) ^ (0u - (code & 1u));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + d);
}

void PutLittleEndian(std::uint32_t value, int bytes, std::vector<std::uint8_t>& out) {
    for (int k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

}  // namespace

// --- Encoder ------------------------------------------------------------------

std::vector<std::uint8_t> Encoder::EncodeHeader(const Header& header) {
    std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
    out.push_back(static_cast<std::uint8_t>(kFormatVersion));
    PutLittleEndian(static_cast<std::uint32_t>(header.rules_version), 2, out);
    PutLittleEndian(header.seed, 4, out);
    std::string version;
    // ReadHeader refuses text that is too long or not printable, so the version is cut and its odd
    // characters replaced here to keep the header readable.
    for (const char c : header.program_version) {
        if (version.size() == kMaxProgramVersionLength) break;
        version.push_back(c >= 0x20 && c <= 0x7E ? c : '?');
    }
    out.push_back(static_cast<std::uint8_t>(version.size()));
    out.insert(out.end(), version.begin(), version.end());
    return out;
}

// Holds one record back in pending_ and writes it only when a frame cannot be folded into it,
// because the repeat count sits in the tag, its first byte. A call may therefore append nothing to
// `out`.
void Encoder::AddFrame(const FrameInput& frame, std::vector<std::uint8_t>& out) {
    ++frames_;
    // Twenty equal frames from the start make two records: 0xE0 for the first and its 14 repeats,
    // then 0x40 for the sixteenth and its 4. After a Flush nothing is pending, so even an
    // unchanged frame starts a new record.
    if (pending_repeats_ >= 0 && frame == previous_ && pending_repeats_ < kMaxRepeats) {
        ++pending_repeats_;
        return;
    }
    Flush(out);
    std::uint8_t flags = 0;
    std::vector<std::uint8_t>& body = pending_;
    body.clear();
    body.push_back(0);  // the tag, filled in below
    // Changes are measured against the last frame given, which starts as all zeros; the decoder's
    // caller has to start from the same state. Flush leaves previous_ alone, so flushing in
    // mid-recording does not disturb the differences.
    if (frame.buttons != previous_.buttons) {
        flags |= kButtonsChanged;
        PutVarint(static_cast<std::uint32_t>(frame.buttons), body);
    }
    if (frame.mouse_x != previous_.mouse_x) {
        flags |= kMouseXChanged;
        PutVarint(ZigzagDelta(previous_.mouse_x, frame.mouse_x), body);
    }
    if (frame.mouse_y != previous_.mouse_y) {
        flags |= kMouseYChanged;
        PutVarint(ZigzagDelta(previous_.mouse_y, frame.mouse_y), body);
    }
    if (frame.keys != previous_.keys) {
        flags |= kKeysChanged;
        std::size_t count = 0;
        // The count goes before the codes, so the keys are counted in a pass of their own.
        for (std::size_t k = 0; k < kKeyCount; ++k)
            count += (frame.keys[k] != 0) != (previous_.keys[k] != 0);
        PutVarint(count, body);
        for (std::size_t k = 0; k < kKeyCount; ++k) {
            if ((frame.keys[k] != 0) != (previous_.keys[k] != 0))
                body.push_back(static_cast<std::uint8_t>(k));
        }
    }
    body[0] = flags;
    pending_repeats_ = 0;
    previous_ = frame;
}

void Encoder::Flush(std::vector<std::uint8_t>& out) {
    if (pending_repeats_ < 0) return;
    // The high four bits of the tag are still zero here, so the repeats can simply be merged in.
    pending_[0] = static_cast<std::uint8_t>(pending_[0] | (pending_repeats_ << 4));
    out.insert(out.end(), pending_.begin(), pending_.end());
    pending_.clear();
    pending_repeats_ = -1;
}

// The held record has to go out before the mark, since the decoder accepts nothing after it. The
// count includes folded frames, as AddFrame counts a frame before deciding whether to fold it.
void Encoder::Finish(std::vector<std::uint8_t>& out) {
    Flush(out);
    out.push_back(kEndMark);
    PutVarint(frames_, out);
}

// --- Decoder ------------------------------------------------------------------

bool Decoder::ReadByte(std::uint8_t& byte) {
    if (at_ >= size_) return false;
    byte = data_[at_++];
    return true;
}

Decoder::Number Decoder::ReadVarint(std::uint64_t& value, int bits) {
    value = 0;
    for (int shift = 0;; shift += 7) {
        std::uint8_t byte = 0;
        if (!ReadByte(byte)) return Number::kCutShort;
        // Checking the width before the shift below keeps that shift in range. With 32 bits, the
        // fifth byte has shift 28 and may carry only four bits; a sixth is refused outright.
        const std::uint64_t part = byte & 0x7F;
        // Too many bytes, or a last byte with bits beyond the width.
        if (shift >= bits || (bits - shift < 7 && (part >> (bits - shift)) != 0))
            return Number::kTooLarge;
        value |= part << shift;
        if ((byte & 0x80) == 0) return Number::kRead;
    }
}

Decoder::Result Decoder::Fail(const std::string& why) {
    error_ = why;
    return Result::kMalformed;
}

Decoder::Result Decoder::ReadHeader(Header& header) {
    for (const std::uint8_t expected : kMagic) {
        std::uint8_t byte = 0;
        // No bytes at all is an error, while a file that stops inside a matching magic number
        // counts as cut short.
        if (!ReadByte(byte)) return at_ == 0 ? Fail("the file is empty") : Result::kCutShort;
        if (byte != expected) return Fail("not a replay (wrong magic number)");
    }
    std::uint8_t fixed[7];
    for (std::uint8_t& byte : fixed) {
        if (!ReadByte(byte)) return Result::kCutShort;
    }
    const int format = fixed[0];
    // The version is checked before anything else in the header is interpreted, as a newer format
    // might lay out the rest differently.
    if (format == 0 || format > kFormatVersion) {
        return Fail("format version " + std::to_string(format) + " is " +
                    (format == 0 ? "not one this program knows" : "newer than this program reads") +
                    " (it reads version " + std::to_string(kFormatVersion) + ")");
    }
    header.rules_version = fixed[1] | (fixed[2] << 8);
    header.seed =
        static_cast<std::uint32_t>(fixed[3]) | (static_cast<std::uint32_t>(fixed[4]) << 8) |
        (static_cast<std::uint32_t>(fixed[5]) << 16) | (static_cast<std::uint32_t>(fixed[6]) << 24);
    std::uint8_t length = 0;
    if (!ReadByte(length)) return Result::kCutShort;
    // Refused before any text is read, so the length byte cannot make the string grow past the
    // limit.
    if (length > kMaxProgramVersionLength)
        return Fail("the program version in the header is too long");
    header.program_version.clear();
    for (int k = 0; k < length; ++k) {
        std::uint8_t c = 0;
        if (!ReadByte(c)) return Result::kCutShort;
        if (c < 0x20 || c > 0x7E) return Fail("the program version in the header is not printable");
        header.program_version.push_back(static_cast<char>(c));
    }
    return Result::kFrame;
}

// Yields one frame per call. Repeats left from the last record are served first and leave `frame`
// untouched, so the caller must pass the same object back unchanged each time.
Decoder::Result Decoder::NextFrame(FrameInput& frame) {
    if (repeats_left_ > 0) {
        --repeats_left_;
        ++frames_;
        return Result::kFrame;
    }
    // A record that stops part-way counts as cut short as a whole.
    const std::size_t record_start = at_;
    const auto cut = [&] {
        // Going back to the tag means that a further call meets the same unfinished record instead
        // of reading its middle as a new one.
        at_ = record_start;
        return Result::kCutShort;
    };
    std::uint8_t tag = 0;
    if (!ReadByte(tag)) return Result::kCutShort;
    if (tag == kEndMark) {
        std::uint64_t count = 0;
        switch (ReadVarint(count, 64)) {
            case Number::kCutShort:
                return cut();
            case Number::kTooLarge:
                return Fail("the end mark's frame count is too large");
            case Number::kRead:
                break;
        }
        // frames_ includes repeats, as the encoder's count does, so a mismatch shows that records
        // were lost or added.
        if (count != frames_) {
            return Fail("the end mark counts " + std::to_string(count) +
                        " frames, but the file holds " + std::to_string(frames_));
        }
        if (at_ != size_) return Fail("bytes follow the end mark");
        return Result::kEnd;
    }
    const int repeats = tag >> 4;
    // Only 15 gets here: a tag such as 0xF1 has the end mark's high bits but is not the end mark.
    if (repeats > kMaxRepeats) return Fail("unknown record type");
    // Changes go into a copy, so a record that fails part-way leaves the caller's frame as it was.
    FrameInput next = frame;
    // Each change in turn; a number cut off by the end of the bytes makes the
    // whole record cut short.
    std::uint64_t value = 0;
    // Sets error_ only for a number that is too large; running out of bytes is left for the caller
    // to turn into cut().
    const auto read = [&](const char* what) {
        const Number got = ReadVarint(value, 32);
        if (got == Number::kTooLarge)
            error_ = std::string("a record's ") + what + " is larger than 32 bits";
        return got;
    };
    if ((tag & kButtonsChanged) != 0) {
        if (const Number got = read("buttons"); got != Number::kRead)
            return got == Number::kCutShort ? cut() : Result::kMalformed;
        next.buttons = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }
    if ((tag & kMouseXChanged) != 0) {
        if (const Number got = read("cursor move"); got != Number::kRead)
            return got == Number::kCutShort ? cut() : Result::kMalformed;
        next.mouse_x = ApplyZigzag(next.mouse_x, static_cast<std::uint32_t>(value));
    }
    if ((tag & kMouseYChanged) != 0) {
        if (const Number got = read("cursor move"); got != Number::kRead)
            return got == Number::kCutShort ? cut() : Result::kMalformed;
        next.mouse_y = ApplyZigzag(next.mouse_y, static_cast<std::uint32_t>(value));
    }
    if ((tag & kKeysChanged) != 0) {
        if (const Number got = read("key count"); got != Number::kRead)
            return got == Number::kCutShort ? cut() : Result::kMalformed;
        // The encoder sets the keys flag only when some key changed, so a count of zero is refused
        // too.
        if (value == 0 || value > kKeyCount)
            return Fail("a record changes " + std::to_string(value) + " keys, of 256");
        for (std::uint64_t k = 0; k < value; ++k) {
            std::uint8_t code = 0;
            if (!ReadByte(code)) return cut();
            // The record says which keys changed, not their new state, so each code flips its key;
            // a code listed twice would flip it back.
            next.keys[code] = next.keys[code] != 0 ? 0 : 1;
        }
    }
    // Nothing is handed over or counted until the whole record has been read.
    frame = next;
    repeats_left_ = repeats;
    ++frames_;
    return Result::kFrame;
}

}  // namespace replay
