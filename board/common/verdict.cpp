/*
 * Turns a Verdict into a JSON object and back. In both directions `verified` picks the fields,
 * games for a verified recording or reason and message for a refused one, so a key changed in the
 * writer has to change in the reader too.
 */
#include "common/verdict.h"

#include <nlohmann/json.hpp>

namespace board {

std::string VerdictToJson(const Verdict& verdict) {
    nlohmann::json out;
    out["verified"] = verdict.verified;
    out["frames"] = verdict.frames;
    if (verdict.verified) {
        auto games = nlohmann::json::array();
        for (const GameResult& g : verdict.games) {
            games.push_back({{"game", g.game},
                             {"score", g.score},
                             {"frames", g.frames},
                             {"fingerprint", g.fingerprint}});
        }
        out["games"] = games;
    } else {
        out["reason"] = verdict.reason;
        out["message"] = verdict.message;
    }
    return out.dump();
}

std::optional<Verdict> VerdictFromJson(const std::string& text) {
    // With exceptions off, malformed text parses to a discarded value, which is not an object and
    // so ends as nullopt.
    const auto in = nlohmann::json::parse(text, nullptr, false);
    if (!in.is_object()) return std::nullopt;
    // at() throws on a missing key and get() on a wrong type; both end in the catch below, so a
    // partly filled verdict is never returned.
    try {
        Verdict verdict;
        verdict.verified = in.at("verified").get<bool>();
        verdict.frames = in.at("frames").get<std::uint64_t>();
        if (verdict.verified) {
            for (const auto& g : in.at("games")) {
                verdict.games.push_back({g.at("game").get<int>(), g.at("score").get<std::int64_t>(),
                                         g.at("frames").get<std::int64_t>(),
                                         g.at("fingerprint").get<std::string>()});
            }
        } else {
            verdict.reason = in.at("reason").get<std::string>();
            verdict.message = in.at("message").get<std::string>();
        }
        return verdict;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace board
