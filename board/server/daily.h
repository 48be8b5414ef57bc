// The daily challenge: each UTC day has one seed for the game's random
// numbers, the same for every player, and a board of its own. A day's seed
// is HMAC-SHA256(secret, "YYYY-MM-DD"): nobody without the board's secret
// can know it before the board publishes it, or search for a good one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace board {

inline constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;
// After its day ends, a daily run may still arrive for its own length (its
// frames at 60 a second) and this much more: the upload, a slow network.
inline constexpr std::int64_t kDailyGraceMs = 5LL * 60 * 1000;
// A secret shorter than this is refused: it could be searched.
inline constexpr std::size_t kMinSecretBytes = 16;
inline constexpr std::size_t kMaxSecretBytes = 4096;

// Days are counted from 1970-01-01 (day 0), in UTC.
std::int64_t DayOf(std::int64_t ms_since_1970);
// "YYYY-MM-DD".
std::string DayText(std::int64_t day);
// The day a "YYYY-MM-DD" text names, from 1970 to 9999; nullopt for
// anything else (another form, a date that does not exist).
std::optional<std::int64_t> ParseDay(const std::string& text);

class DailySeeds {
public:
    explicit DailySeeds(std::string secret) : secret_(std::move(secret)) {}
    // The seed of `day`: the first four bytes of the HMAC, little-endian.
    std::uint32_t Seed(std::int64_t day) const;

private:
    std::string secret_;
};

// Where a daily submission stands.
enum class DailyVerdict {
    kTaken,      // on the day's board
    kWrongSeed,  // the recording's seed is not the day's
    kClosed,     // it arrived after the day, its own length and the grace
    kNotYet,     // the day has not begun
};
// `frames` is the recording's length, `seed` the one its header carries.
DailyVerdict JudgeDaily(const DailySeeds& seeds, std::int64_t day, std::uint32_t seed,
                        std::int64_t frames, std::int64_t now_ms);

// The secret: the contents of `file` (trailing white space dropped), kept
// by the operator like any key and never in the database, where whoever
// reads a backup would know every day's seed. Throws std::runtime_error,
// saying why but never showing the secret, when the file cannot be read or
// is too short or too long.
std::string LoadDailySecret(const std::string& file);

}  // namespace board
