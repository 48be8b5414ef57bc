#include "app/daily_run.h"

#include <filesystem>
#include <random>
#include <system_error>

#include "app/daily_helper.h"
#include "app/game_counter.h"
#include "app/replay_sessions.h"

namespace orvenhal {

int RunDaily(const std::string& name, const std::string& board_url, std::FILE* out,
             std::FILE* err) {
    if (name.empty()) {
        std::fputs("orvenhal: --daily needs --name NAME, the name to show on the board\n", err);
        return 1;
    }
    std::string day;
    std::uint32_t seed = 0;
    if (!FetchDailyChallenge(board_url, day, seed, err)) return 1;

    // The session's recording, kept after it is sent (to watch again with
    // --replay); a name of its own, so that two sessions never share a file.
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    std::random_device random;
    const std::string path =
        ((ec ? std::filesystem::path(".") : folder) /
         ("orvenhal-daily-" + day + "-" + std::to_string(random() % 1000000) + ".orvreplay"))
            .string();
    std::fprintf(out, "orvenhal: the daily challenge of %s; recording to %s\n", day.c_str(),
                 path.c_str());
    std::fflush(out);

    GameCounter counter;
    RunRecording(path, err, &counter, seed);
    if (counter.finished().empty()) {
        std::fprintf(err, "orvenhal: no game was finished: nothing sent (the recording is %s)\n",
                     path.c_str());
        return 1;
    }
    return SubmitDaily(path, name, board_url, day, out, err);
}

}  // namespace orvenhal
