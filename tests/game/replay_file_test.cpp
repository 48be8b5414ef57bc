// Replay files: frames survive encoding whatever they hold, a file cut at any
// byte reads as far as its last whole frame, and every kind of bad file is
// refused by the verifier and by playback with one line naming the file and
// what is wrong (playback then opens no window).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/replay_sessions.h"
#include "app/rules_version.h"
#include "game_test_support.h"
#include "platform/replay/replay_format.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The header that encoded files start with. Tests compare decoded fields against it, and its
// encoded length marks where the records begin.
replay::Header GoodHeader() {
    replay::Header header;
    header.rules_version = orvenhal::kRulesVersion;
    header.seed = 0xC0FFEEu;
    header.program_version = "1.0";
    return header;
}

// Adds as unsigned, where overflow wraps; overflowing a signed int would be undefined. Stepping
// INT_MIN by -3 gives 2147483645.
std::int32_t Step(std::int32_t from, int by) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(from) +
                                     static_cast<std::uint32_t>(by));
}

// Frames of every shape: quiet runs longer than a record holds, key storms,
// the cursor jumping between the extremes of an int, any button bits.
std::vector<replay::FrameInput> VariedFrames(int count) {
    // A fixed seed gives the same frames on every run, so a failing frame number can be found
    // again.
    std::mt19937 random(7);
    std::vector<replay::FrameInput> frames;
    // Carried from one turn to the next, so a case changes part of the input and the rest
    // persists.
    replay::FrameInput frame;
    for (int n = 0; n < count; ++n) {
        switch (random() % 6) {
            case 0:
                break;  // unchanged
            case 1:     // small steps, wrapping past the ends of an int as the format does
                frame.mouse_x = Step(frame.mouse_x, static_cast<int>(random() % 41) - 20);
                frame.mouse_y = Step(frame.mouse_y, -3);
                break;
            case 2:
                frame.mouse_x = random() % 2 ? INT_MIN : INT_MAX;
                frame.mouse_y = static_cast<int>(random());
                break;
            case 3:
                frame.buttons = static_cast<int>(random());
                break;
            case 4:
                // Flips one key between 0 and 1, so a later hit on the same key releases it.
                frame.keys[random() % 256] ^= 1;
                break;
            case 5:
                for (auto& key : frame.keys) key = static_cast<char>(random() % 2);
                break;
        }
        // Adds 40 copies on top of the usual one, so the result is longer than count: 300 turns
        // add them at 0, 97, 194 and 291, giving 460 frames.
        if (n % 97 == 0) {
            for (int quiet = 0; quiet < 40; ++quiet) frames.push_back(frame);
        }
        frames.push_back(frame);
    }
    return frames;
}

// The header starts the buffer and the encoder appends its records to it. Finish must follow the
// last frame: it closes the file with the end mark that lets the decoder answer kEnd.
Bytes Encode(const std::vector<replay::FrameInput>& frames, bool finish = true) {
    Bytes bytes = replay::Encoder::EncodeHeader(GoodHeader());
    replay::Encoder encoder;
    for (const auto& frame : frames) encoder.AddFrame(frame, bytes);
    if (finish) {
        encoder.Finish(bytes);
    } else {
        encoder.Flush(bytes);
    }
    return bytes;
}

TEST(ReplayFormat, EveryFrameComesBackAsItWent) {
    const auto frames = VariedFrames(3000);
    const Bytes bytes = Encode(frames);
    replay::Decoder decoder(bytes.data(), bytes.size());
    replay::Header header;
    // The header has to be read before any frame; kFrame is the success answer here as well.
    ASSERT_EQ(decoder.ReadHeader(header), replay::Decoder::Result::kFrame);
    EXPECT_EQ(header.seed, GoodHeader().seed);
    EXPECT_EQ(header.rules_version, orvenhal::kRulesVersion);
    EXPECT_EQ(header.program_version, "1.0");
    replay::FrameInput frame;
    for (std::size_t n = 0; n < frames.size(); ++n) {
        ASSERT_EQ(decoder.NextFrame(frame), replay::Decoder::Result::kFrame) << "frame " << n;
        // Fatal, so the first wrong frame is reported and not the thousands that may follow it.
        ASSERT_EQ(frame, frames[n]) << "frame " << n;
    }
    EXPECT_EQ(decoder.NextFrame(frame), replay::Decoder::Result::kEnd) << decoder.error();
}

// Tries every proper prefix of one encoded file, as if writing had stopped at that byte.
TEST(ReplayFormat, AFileCutAtAnyByteReadsUpToItsLastWholeFrame) {
    const auto frames = VariedFrames(300);
    const Bytes bytes = Encode(frames);
    const std::size_t header_size = replay::Encoder::EncodeHeader(GoodHeader()).size();
    // Kept across the sizes, since one more byte may add frames but must not lose any.
    std::size_t last_count = 0;
    // Stops one byte before the full size, so no piece has a complete end mark and kEnd would be
    // wrong.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        replay::Decoder decoder(bytes.data(), size);
        replay::Header header;
        const auto result = decoder.ReadHeader(header);
        // An empty file counts as malformed, not as cut short; there is nothing to show it was a
        // replay.
        if (size == 0) {
            EXPECT_EQ(result, replay::Decoder::Result::kMalformed);
            continue;
        }
        // At exactly header_size the header is whole, so that piece goes on to the frame loop and
        // yields no frames.
        if (size < header_size) {
            EXPECT_EQ(result, replay::Decoder::Result::kCutShort) << "cut at " << size;
            continue;
        }
        ASSERT_EQ(result, replay::Decoder::Result::kFrame);
        replay::FrameInput frame;
        std::size_t count = 0;
        replay::Decoder::Result next;
        while ((next = decoder.NextFrame(frame)) == replay::Decoder::Result::kFrame) {
            // Guards the index on the next line if the decoder returns more frames than were
            // written.
            ASSERT_LT(count, frames.size());
            ASSERT_EQ(frame, frames[count]) << "cut at " << size << ", frame " << count;
            ++count;
        }
        EXPECT_EQ(next, replay::Decoder::Result::kCutShort)
            << "cut at " << size << ": " << decoder.error();
        EXPECT_GE(count, last_count) << "a longer piece gave fewer frames";
        last_count = count;
    }
    // After the loop last_count belongs to the piece missing just its last byte. Of the 460
    // frames, at least 445 must be readable there. Adding on the left avoids an unsigned
    // subtraction.
    EXPECT_GE(last_count + 15, frames.size()) << "all but the last record should read";
}

// --- Bad files, refused by the verifier and by playback ------------------------

struct BadFile {
    const char* name;
    Bytes bytes;            // the file's contents
    // Matched as a substring, so the rest of the message can change freely.
    const char* complaint;  // part of the one line on standard error
    bool missing = false;   // no file at all
    bool folder = false;    // a folder in its place
};

// GoogleTest finds this by its name and uses it to print the parameter; otherwise a failure would
// show the file's raw contents.
void PrintTo(const BadFile& file, std::ostream* out) {
    *out << file.name;
}

// Builds a header byte by byte, without the encoder, so that it can hold values the encoder would
// not be given. The records follow unchanged.
Bytes WithHeader(int format, int rules, const Bytes& records, std::uint8_t version_length = 3) {
    Bytes bytes(replay::kMagic.begin(), replay::kMagic.end());
    bytes.push_back(static_cast<std::uint8_t>(format));
    // Low byte first: rules 0x0102 would be stored as 02 01.
    bytes.push_back(static_cast<std::uint8_t>(rules));
    bytes.push_back(static_cast<std::uint8_t>(rules >> 8));
    bytes.insert(bytes.end(), {1, 2, 3, 4});
    bytes.push_back(version_length);
    // Writes as many characters as the length claims, so a length of 200 is refused for its size
    // and not because the file ends early.
    for (int k = 0; k < version_length; ++k) bytes.push_back('9');
    bytes.insert(bytes.end(), records.begin(), records.end());
    return bytes;
}

// The cut must not exceed the size, or the unsigned subtraction would wrap. Taking 2 bytes from a
// header with a three-character version leaves one character of it.
Bytes CutShort(Bytes bytes, std::size_t by) {
    bytes.resize(bytes.size() - by);
    return bytes;
}

Bytes RandomBytes(std::size_t count) {
    // Seeded with a constant, so the bytes are the same on every run.
    std::mt19937 random(11);
    Bytes bytes(count);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// Taken from the program, so the cases meant to pass the rules check still do when the rules
// version changes; kRules + 1 is then the mismatch.
const int kRules = orvenhal::kRulesVersion;

// Each case has one fault and is otherwise good up to that point, so the complaint shows which
// check caught it. Numbers in records are stored seven bits to a byte, low bits first: FF FF 03 is
// 127 + 127 * 128 + 3 * 16384 = 65535 keys. The frame count FF FF FF FF 0F fills exactly 32 bits,
// so it can be read and is refused only for not matching the one frame present.
std::vector<BadFile> BadFiles() {
    return {
        {"Missing", {}, "no such file", true},
        {"Folder", {}, "not a regular file", false, true},
        {"Empty", {}, "the file is empty"},
        {"WrongMagic", {'P', 'K', 3, 4, 0, 0, 0, 0, 1}, "not a replay (wrong magic number)"},
        {"RandomBytes", RandomBytes(5000), "not a replay (wrong magic number)"},
        {"CutInsideTheMagic", Bytes(replay::kMagic.begin(), replay::kMagic.begin() + 5),
         "the file ends inside its header"},
        {"CutInsideTheHeader", CutShort(WithHeader(1, kRules, {}), 2),
         "the file ends inside its header"},
        {"NewerFormat", WithHeader(2, kRules, {0x00, 0xF0, 1}),
         "format version 2 is newer than this program reads"},
        {"FormatZero", WithHeader(0, kRules, {0xF0, 0}),
         "format version 0 is not one this program knows"},
        {"OtherRules", WithHeader(1, kRules + 1, {0x00, 0xF0, 1}), "whose rules differ"},
        {"VersionTextTooLong", WithHeader(1, kRules, {}, 200),
         "the program version in the header is too long"},
        {"AbsurdKeyCount", WithHeader(1, kRules, {0x08, 0xFF, 0xFF, 0x03}),
         "a record changes 65535 keys, of 256"},
        {"NoKeysChanged", WithHeader(1, kRules, {0x08, 0x00}), "a record changes 0 keys"},
        {"EndlessNumber", WithHeader(1, kRules, {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
         "a record's buttons is larger than 32 bits"},
        {"AbsurdFrameCount", WithHeader(1, kRules, {0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}),
         "the end mark counts 4294967295 frames, but the file holds 1"},
        {"UnknownRecord", WithHeader(1, kRules, {0x00, 0xF7}), "unknown record type"},
        {"BytesAfterTheEnd", WithHeader(1, kRules, {0x00, 0xF0, 0x01, 0x00}),
         "bytes follow the end mark"},
    };
}

// Adds the parameter through WithParamInterface because GameTest already derives from Test;
// TestWithParam would bring in a second Test base.
class ReplayBadFile : public GameTest, public ::testing::WithParamInterface<BadFile> {
protected:
    void SetUp() override {
        // Comes first because it resets the fake platform, which would undo files installed
        // earlier.
        GameTest::SetUp();
        fake::InstallStandardFiles();
        // Its own name: other runs of these tests share the temporary folder.
        path_ = ::testing::TempDir() + "bad_" + GetParam().name + "-" +
                std::to_string(std::random_device{}()) + ".orvreplay";
        // Clears a file or a folder alike and is no error when neither exists. The missing case
        // relies on nothing being left here.
        std::filesystem::remove_all(path_);
        if (GetParam().folder) {
            std::filesystem::create_directory(path_);
        } else if (!GetParam().missing) {
            std::FILE* file = std::fopen(path_.c_str(), "wb");
            // A fatal failure in SetUp skips the test body, so no test runs against a file that
            // was not made.
            ASSERT_NE(file, nullptr);
            // The empty case skips the write but still leaves a file of zero length, which fopen
            // created.
            if (!GetParam().bytes.empty())
                std::fwrite(GetParam().bytes.data(), 1, GetParam().bytes.size(), file);
            std::fclose(file);
        }
    }
    void TearDown() override {
        std::filesystem::remove_all(path_);
        GameTest::TearDown();
    }

    // Runs `run` with fresh output files; returns its status, and what it printed.
    template <typename Run>
    int Capture(Run run, std::string& out_text, std::string& err_text) {
        // Temporary files stand in for standard output and error, and vanish when closed.
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const int status = run(out, err);
        for (auto [file, text] : {std::pair{out, &out_text}, std::pair{err, &err_text}}) {
            // Back to the start before reading. C also requires a reposition or flush between
            // writing to a stream and reading from it.
            std::rewind(file);
            char buffer[4096];
            // Reads in pieces until nothing comes back, so output longer than the buffer is kept
            // whole.
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
                text->append(buffer, got);
            std::fclose(file);
        }
        return status;
    }

    std::string path_;
};

TEST_P(ReplayBadFile, VerifyingSaysWhatIsWrongInOneLineAndFails) {
    std::string out;
    std::string err;
    const int status = Capture(
        [&](std::FILE* o, std::FILE* e) { return orvenhal::RunVerify(path_, o, e); }, out, err);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // The message must start with the program's name and the path, not just mention them.
    EXPECT_EQ(err.rfind("orvenhal: " + path_ + ": ", 0), 0u) << err;
    EXPECT_NE(err.find(GetParam().complaint), std::string::npos) << err;
}

TEST_P(ReplayBadFile, PlayingBackSaysWhatIsWrongAndEnds) {
    std::string out;
    std::string err;
    // RunReplay takes only the error stream, so the first file is ignored and out stays empty.
    const int status =
        Capture([&](std::FILE*, std::FILE* e) { return orvenhal::RunReplay(path_, e); }, out, err);
    // Unlike the verifier, playback ends with status 0 even when it refuses the file.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(GetParam().complaint), std::string::npos) << err;
    // A file refused before its first frame opens no window; one refused at a
    // record ends the session there.
    const bool refused_at_once = err.find("(after frame") == std::string::npos;
    // A message with "(after frame" means some frames had been played, so the platform may have
    // been started and the check is skipped.
    if (refused_at_once) {
        EXPECT_TRUE(fake::CallsStartingWith("InitPlatform").empty());
    }
}

// The names become part of the test names and of the temporary paths, so they must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Files, ReplayBadFile, ::testing::ValuesIn(BadFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
