// What verifying a recording gives: the finished games with their scores, or
// the reason it is refused. The verifier prints it as one JSON object; the
// board reads it back and stores it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace board {

struct GameResult {
    int game = 0;  // 1 for the first game of the recording
    std::int64_t score = 0;
    std::int64_t frames = 0;  // the play scene's frames, the one the player dies in included
    // SHA-256 (hex) of the seed and every frame's input from the recording's
    // start to this game's end: the same for a copy, whatever its header.
    std::string fingerprint;
};

struct Verdict {
    bool verified = false;
    // Refused: a short code (docs/board-api.md lists them) and a sentence.
    std::string reason;
    std::string message;
    std::uint64_t frames = 0;  // frames of the whole recording played through
    std::vector<GameResult> games;

    static Verdict Refused(std::string reason, std::string message) {
        Verdict verdict;
        verdict.reason = std::move(reason);
        verdict.message = std::move(message);
        return verdict;
    }
};

std::string VerdictToJson(const Verdict& verdict);
// nullopt when `text` is not a verdict as VerdictToJson writes it.
std::optional<Verdict> VerdictFromJson(const std::string& text);

}  // namespace board
