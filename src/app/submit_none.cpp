// Builds without an HTTP client (Windows, the browser, where the page itself
// submits) answer --submit with a line saying so.
#include "app/submit.h"

namespace orvenhal {

int RunSubmit(const std::string&, const std::string&, const std::string&, std::FILE*,
              std::FILE* err) {
    std::fputs("orvenhal: this build cannot submit to a score board\n", err);
    return 1;
}

}  // namespace orvenhal
