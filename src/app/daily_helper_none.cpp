// Builds without the submitting helper (Windows, the browser, where the
// page plays the daily challenge itself) answer --daily with a line.
#include "app/daily_helper.h"

namespace orvenhal {

bool FetchDailyChallenge(const std::string&, std::string&, std::uint32_t&, std::FILE* err) {
    std::fputs("orvenhal: this build cannot reach a score board\n", err);
    return false;
}

int SubmitDaily(const std::string&, const std::string&, const std::string&, const std::string&,
                std::FILE*, std::FILE* err) {
    std::fputs("orvenhal: this build cannot reach a score board\n", err);
    return 1;
}

}  // namespace orvenhal
