// The same play-through as `orvenhal --verify-replay`: the recording's input
// filter in front of the ordinary scene loop on the headless platform, and a
// watcher that notes each game as the play scene ends it.
#include "verifier/verify_session.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <memory>

#include "app/game_counter.h"
#include "common/recording_frames.h"
#include "app/rules_version.h"
#include "app/scene_loop.h"
#include "app/with_thousands.h"
#include "platform/replay/replay_file.h"
#include "platform/session.h"

namespace board {
namespace {

// The SHA-256 of the seed and of every frame's input so far, copied out as
// each game ends: two runs whose games share a fingerprint are the same
// play, whatever their headers say. Nettle's, not OpenSSL's: a verifier is
// a process per run, and OpenSSL's start (its configuration read at the
// first digest) cost more than the play of a short recording.
class InputDigest {
public:
    explicit InputDigest(std::uint32_t seed) {
        sha256_init(&context_);
        AddNumber(seed);
    }

    // The keys as 256 bits (a recording's keys are up or down), then the
    // buttons and the cursor.
    void AddFrame(const char keys[256], std::int32_t buttons, std::int32_t x, std::int32_t y) {
        std::uint8_t down[32] = {};
        for (int k = 0; k < 256; ++k) {
            if (keys[k] != 0) down[k / 8] |= static_cast<std::uint8_t>(1u << (k % 8));
        }
        sha256_update(&context_, sizeof down, down);
        AddNumber(static_cast<std::uint32_t>(buttons));
        AddNumber(static_cast<std::uint32_t>(x));
        AddNumber(static_cast<std::uint32_t>(y));
    }

    // The digest of what was added so far, in hex; adding goes on.
    std::string Hex() const {
        sha256_ctx copy = context_;
        std::uint8_t digest[SHA256_DIGEST_SIZE];
        sha256_digest(&copy, sizeof digest, digest);
        static constexpr char kHex[] = "0123456789abcdef";
        std::string hex;
        for (const std::uint8_t byte : digest) {
            hex += kHex[byte >> 4];
            hex += kHex[byte & 15];
        }
        return hex;
    }

private:
    void AddNumber(std::uint32_t value) {
        const std::uint8_t bytes[4] = {
            static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
        sha256_update(&context_, sizeof bytes, bytes);
    }

    sha256_ctx context_;
};

// Plays the recording's frames up to `max_frames` and feeds each one to the
// digest; a frame beyond that ends the session. Everything else is the
// player's.
class FrameLimit final : public platform::InputFilter {
public:
    FrameLimit(replay::Player& player, std::uint64_t max_frames, InputDigest& digest)
        : player_(player), max_frames_(max_frames), digest_(digest) {}

    bool BeginFrame(bool window_open) override {
        if (reached_ || !player_.BeginFrame(window_open)) return false;
        if (player_.frames() > max_frames_) {
            reached_ = true;
            return false;
        }
        char keys[256];
        int x = 0;
        int y = 0;
        player_.Keyboard(keys);
        player_.MousePosition(&x, &y);
        digest_.AddFrame(keys, player_.MouseButtons(0), x, y);
        return true;
    }
    std::uint32_t Seed(std::uint32_t live) override { return player_.Seed(live); }
    void Keyboard(char keys[256]) override { player_.Keyboard(keys); }
    int MouseButtons(int live) override { return player_.MouseButtons(live); }
    void MousePosition(int* x, int* y) override { player_.MousePosition(x, y); }

    bool reached() const { return reached_; }

private:
    replay::Player& player_;
    std::uint64_t max_frames_;
    InputDigest& digest_;
    bool reached_ = false;
};

// Counts the games as --verify-replay does, and takes each game's
// fingerprint as it ends.
class FingerprintedGames final : public orvenhal::SceneWatcher {
public:
    explicit FingerprintedGames(const InputDigest& digest) : digest_(digest) {}

    void AfterUpdate(const Scene_Base& ran, const Scene_Base* next) override {
        counter_.AfterUpdate(ran, next);
        if (counter_.finished().size() > fingerprints_.size())
            fingerprints_.push_back(digest_.Hex());
    }

    const orvenhal::GameCounter& counter() const { return counter_; }
    const std::vector<std::string>& fingerprints() const { return fingerprints_; }

private:
    const InputDigest& digest_;
    orvenhal::GameCounter counter_;
    std::vector<std::string> fingerprints_;
};

Verdict TooLong(std::uint64_t max_frames) {
    return Verdict::Refused("too_long", "the recording is longer than the board's limit of " +
                                            orvenhal::WithThousands(max_frames) + " frames");
}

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

    // Too long a recording is refused before a frame is played: counting its
    // frames costs a little of what playing them would.
    if (CountFrames(bytes.data(), bytes.size(), max_frames) > max_frames)
        return TooLong(max_frames);

    replay::Player player;
    std::string error;
    if (!player.Load(std::move(bytes), orvenhal::kRulesVersion, error)) {
        return Verdict::Refused(
            header.rules_version != orvenhal::kRulesVersion ? "rules_version" : "bad_header",
            error);
    }

    InputDigest digest(header.seed);
    FingerprintedGames games(digest);
    FrameLimit limit(player, max_frames, digest);
    platform::SetHeadless(true);
    platform::SetInputFilter(&limit);
    orvenhal::RunSceneLoop(&games);
    platform::SetInputFilter(nullptr);

    const std::string after = " (after frame " + orvenhal::WithThousands(player.frames()) + ")";
    if (limit.reached()) return TooLong(max_frames);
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
    const auto& finished = games.counter().finished();
    for (std::size_t k = 0; k < finished.size(); ++k) {
        verdict.games.push_back({static_cast<int>(k) + 1, finished[k].score,
                                 static_cast<std::int64_t>(finished[k].frames),
                                 games.fingerprints()[k]});
    }
    return verdict;
}

}  // namespace board
