// `orvenhal --submit` on Linux: runs orvenhal-submit, the program that holds
// the HTTP client, in this process's place (same output, same status). It
// sits beside the program in a build and in libexec/orvenhal/ when installed.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "app/submit.h"

namespace orvenhal {

int RunSubmit(const std::string& path, const std::string& name, const std::string& board_url,
              std::FILE* out, std::FILE* err) {
    std::error_code ec;
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    std::fflush(out);
    std::fflush(err);
    for (const std::filesystem::path& helper :
         {folder / "orvenhal-submit", (folder / ORVENHAL_SUBMIT_FROM_PROGRAM).lexically_normal()}) {
        if (access(helper.c_str(), X_OK) != 0) continue;
        const std::string program = helper.string();
        const char* argv[] = {program.c_str(), path.c_str(), name.c_str(), board_url.c_str(),
                              nullptr};
        execv(program.c_str(), const_cast<char* const*>(argv));
    }
    std::fprintf(
        err, "orvenhal: cannot run orvenhal-submit, which sends recordings (looked beside %s)\n",
        folder.c_str());
    return 1;
}

}  // namespace orvenhal
