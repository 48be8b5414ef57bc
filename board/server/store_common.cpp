// What the SQLite and PostgreSQL stores share beyond their SQL.
#include <algorithm>
#include <random>

#include "server/store.h"

namespace board {

// Settles which run owns a game when recordings repeat each other, and gives both stores their
// claim tokens and log words. Finish calls KeepOwnGames inside its own transaction and then
// carries out the plan it returns; nothing here reaches the database except through the holder
// callback.
const char* const kDuplicateReason = "duplicate";
// Says nothing of whose run it copies.
const char* const kDuplicateMessage =
    "every game of this recording is on the board already: its inputs are those of a run "
    "submitted before";

// The lowest run id wins. For run 7, a game held by run 5 is dropped, one held by run 9 is taken
// over, and one held by nobody is kept.
OwnGames KeepOwnGames(
    Verdict verdict, std::int64_t run,
    const std::function<std::optional<std::int64_t>(const std::string&)>& holder) {
    OwnGames own;
    if (!verdict.verified || verdict.games.empty()) {
        own.verdict = std::move(verdict);
        return own;
    }
    std::vector<GameResult> kept;
    for (GameResult& game : verdict.games) {
        const auto held_by = holder(game.fingerprint);
        if (held_by && *held_by < run) continue;
        if (held_by) {
            own.taken_over.push_back(game.fingerprint);
            if (std::find(own.later_runs.begin(), own.later_runs.end(), *held_by) ==
                own.later_runs.end())
                own.later_runs.push_back(*held_by);
        }
        kept.push_back(std::move(game));
    }
    if (kept.empty()) {
        own.verdict = Verdict::Refused(kDuplicateReason, kDuplicateMessage);
    } else {
        verdict.games = std::move(kept);
        own.verdict = std::move(verdict);
    }
    return own;
}

// Each 64-bit number gives 16 hex digits, lowest first, so a token has 32.
std::string NewClaimToken() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (int part = 0; part < 2; ++part) {
        std::uint64_t bits = generator();
        for (int k = 0; k < 16; ++k, bits >>= 4) token += kHex[bits & 15];
    }
    return token;
}

// These words are stored in the moderation log's rows.
const char* ActionName(Moderation::Action action) {
    switch (action) {
        case Moderation::Action::kHide:
            return "hide";
        case Moderation::Action::kUnhide:
            return "unhide";
        case Moderation::Action::kHideName:
            return "hide_name";
        case Moderation::Action::kUnhideName:
            return "unhide_name";
    }
    return "";
}

}  // namespace board
