// orvenhal-verify: reads one recording on standard input, plays it through
// headless and prints the verdict as one line of JSON. The board runs it in a
// process of its own under CPU, memory and time limits, so a recording that
// crashes or hangs it harms nothing but its own run.
//
//   orvenhal-verify [--max-frames N] < recording
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/replay/replay_file.h"
#include "verifier/verify_session.h"

namespace {

// Five hours of play at 60 frames a second.
constexpr std::uint64_t kDefaultMaxFrames = 5ull * 60 * 60 * 60;

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t max_frames = kDefaultMaxFrames;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--max-frames") == 0 && i + 1 < argc) {
            max_frames = std::strtoull(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: orvenhal-verify [--max-frames N] < recording\n");
            return 2;
        }
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, stdin);
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > replay::kMaxFileBytes) {
            std::puts(board::VerdictToJson(
                          board::Verdict::Refused("too_large", "the recording is too large"))
                          .c_str());
            return 0;
        }
        if (got < sizeof chunk) break;
    }
    const board::Verdict verdict = board::VerifyRecording(std::move(bytes), max_frames);
    std::puts(board::VerdictToJson(verdict).c_str());
    return 0;
}
