// The same play-through as `orvenhal --verify-replay`: the recording's input
// filter in front of the ordinary scene loop on the headless platform, and a
// watcher that notes each game as the play scene ends it.
#include "verifier/verify_session.h"

#include <algorithm>

#include "app/game_counter.h"
#include "app/rules_version.h"
#include "app/scene_loop.h"
#include "app/with_thousands.h"
#include "platform/replay/replay_file.h"
#include "platform/session.h"

namespace board {
namespace {

// Ends the session at `max_frames` frames; everything else is the player's.
class FrameLimit final : public platform::InputFilter {
public:
    FrameLimit(replay::Player& player, std::uint64_t max_frames)
        : player_(player), max_frames_(max_frames) {}

    bool BeginFrame(bool window_open) override {
        if (player_.ending() == replay::Player::Ending::kNotYet &&
            player_.frames() >= max_frames_) {
            reached_ = true;
            return false;
        }
        return player_.BeginFrame(window_open);
    }
    std::uint32_t Seed(std::uint32_t live) override { return player_.Seed(live); }
    void Keyboard(char keys[256]) override { player_.Keyboard(keys); }
    int MouseButtons(int live) override { return player_.MouseButtons(live); }
    void MousePosition(int* x, int* y) override { player_.MousePosition(x, y); }

    bool reached() const { return reached_; }

private:
    replay::Player& player_;
    std::uint64_t max_frames_;
    bool reached_ = false;
};

}  // namespace

Verdict VerifyRecording(std::vector<std::uint8_t> bytes, std::uint64_t max_frames) {
    if (bytes.empty()) return Verdict::Refused("empty", "the recording is empty");
    // The header first, to say which way it is wrong: not a replay at all, a
    // header that cannot be read, or other rules.
    const bool magic = bytes.size() >= replay::kMagic.size() &&
                       std::equal(replay::kMagic.begin(), replay::kMagic.end(), bytes.begin());
    if (!magic) return Verdict::Refused("not_a_replay", "this is not an Orvenhal recording");
    replay::Header header;
    replay::Decoder decoder(bytes.data(), bytes.size());
    const replay::Decoder::Result head = decoder.ReadHeader(header);
    if (head == replay::Decoder::Result::kCutShort) {
        return Verdict::Refused("bad_header", "the recording ends inside its header");
    }
    if (head != replay::Decoder::Result::kFrame)
        return Verdict::Refused("bad_header", decoder.error());

    replay::Player player;
    std::string error;
    if (!player.Load(std::move(bytes), orvenhal::kRulesVersion, error)) {
        return Verdict::Refused(
            header.rules_version != orvenhal::kRulesVersion ? "rules_version" : "bad_header",
            error);
    }

    orvenhal::GameCounter counter;
    FrameLimit limit(player, max_frames);
    platform::SetHeadless(true);
    platform::SetInputFilter(&limit);
    orvenhal::RunSceneLoop(&counter);
    platform::SetInputFilter(nullptr);

    const std::string after = " (after frame " + orvenhal::WithThousands(player.frames()) + ")";
    if (limit.reached()) {
        return Verdict::Refused("too_long", "the recording is longer than the board's limit of " +
                                                orvenhal::WithThousands(max_frames) + " frames");
    }
    switch (player.ending()) {
        case replay::Player::Ending::kComplete:
            break;
        case replay::Player::Ending::kCutShort:
            return Verdict::Refused("cut_short",
                                    "the recording ends early" + after + ": it was interrupted");
        case replay::Player::Ending::kMalformed:
            return Verdict::Refused("malformed", player.error() + after);
        default:
            return Verdict::Refused("malformed",
                                    "the recording could not be played to its end" + after);
    }
    Verdict verdict;
    verdict.verified = true;
    verdict.frames = player.frames();
    for (const auto& game : counter.finished()) {
        verdict.games.push_back({static_cast<int>(verdict.games.size()) + 1, game.score,
                                 static_cast<std::int64_t>(game.frames)});
    }
    return verdict;
}

}  // namespace board
