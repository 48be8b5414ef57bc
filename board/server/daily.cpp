/*
 * Converts between UTC dates and day numbers, derives a day's seed from the secret, and judges
 * whether a run belongs on that day's board. Parsing and printing share the same date arithmetic.
 * The seed is computed over the printed date, and the judgement compares the recording's seed with
 * it before looking at the time limit.
 */
#include "server/daily.h"

#include <nettle/hmac.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace board {
namespace {

constexpr int kFramesPerSecond = 60;

// Days from 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's
// days_from_civil), and back.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 2000-03-01 has era 5 and doe 0, giving 5 * 146097 - 719468 = day 11017.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

}  // namespace

std::int64_t DayOf(std::int64_t ms) {
    // Rounds down for times before 1970 as well: -1 ms is day -1, where plain division would give
    // 0.
    return ms >= 0 ? ms / kDayMs : -((-ms + kDayMs - 1) / kDayMs);
}

std::string DayText(std::int64_t day) {
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(day, y, m, d);
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    return text;
}

std::optional<std::int64_t> ParseDay(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    // With only digits left in these places, the stoi calls below cannot throw.
    for (std::size_t k : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[k] < '0' || text[k] > '9') return std::nullopt;
    const int y = std::stoi(text.substr(0, 4));
    const auto m = static_cast<unsigned>(std::stoi(text.substr(5, 2)));
    const auto d = static_cast<unsigned>(std::stoi(text.substr(8, 2)));
    if (y < 1970 || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
    const std::int64_t day = DaysFromCivil(y, m, d);
    // 31 February comes back as another date: it does not exist.
    if (DayText(day) != text) return std::nullopt;
    return day;
}

std::uint32_t DailySeeds::Seed(std::int64_t day) const {
    // The printed date is the message, so changing DayText's format would change every day's seed.
    const std::string message = DayText(day);
    hmac_sha256_ctx context;
    hmac_sha256_set_key(&context, secret_.size(),
                        reinterpret_cast<const std::uint8_t*>(secret_.data()));
    hmac_sha256_update(&context, message.size(),
                       reinterpret_cast<const std::uint8_t*>(message.data()));
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    hmac_sha256_digest(&context, sizeof digest, digest);
    return static_cast<std::uint32_t>(digest[0]) | static_cast<std::uint32_t>(digest[1]) << 8 |
           static_cast<std::uint32_t>(digest[2]) << 16 |
           static_cast<std::uint32_t>(digest[3]) << 24;
}

DailyVerdict JudgeDaily(const DailySeeds& seeds, std::int64_t day, std::uint32_t seed,
                        std::int64_t frames, std::int64_t now_ms) {
    const std::int64_t start = day * kDayMs;
    // Comes before the seed check, so a run for a day not yet begun gets the same answer whether
    // or not its seed is right.
    if (now_ms < start) return DailyVerdict::kNotYet;
    if (seed != seeds.Seed(day)) return DailyVerdict::kWrongSeed;
    // 3600 frames make 60000 ms, so such a run may arrive until six minutes after its day ends.
    const std::int64_t length_ms = frames * 1000 / kFramesPerSecond;
    if (now_ms > start + kDayMs + length_ms + kDailyGraceMs) return DailyVerdict::kClosed;
    return DailyVerdict::kTaken;
}

std::string LoadDailySecret(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the daily secret file " + file);
    std::string secret;
    char buffer[1024];
    // The last read usually comes up short and fails, yet gcount still tells how many bytes it
    // brought.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        secret.append(buffer, static_cast<std::size_t>(in.gcount()));
        // Keeps a huge or endless file from being read whole; the 64 spare bytes leave room for
        // trailing white space, dropped before the size is checked.
        if (secret.size() > kMaxSecretBytes + 64) break;
    }
    while (!secret.empty() && std::strchr(" \t\r\n", secret.back()) != nullptr) secret.pop_back();
    if (secret.size() < kMinSecretBytes || secret.size() > kMaxSecretBytes) {
        throw std::runtime_error("the daily secret file " + file + " must hold " +
                                 std::to_string(kMinSecretBytes) + " to " +
                                 std::to_string(kMaxSecretBytes) + " bytes");
    }
    return secret;
}

}  // namespace board
