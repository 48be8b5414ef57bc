// --daily's use of orvenhal-submit on Linux: run as a child for the day's
// seed (its standard output read through a pipe), then in this process's
// place to submit. It is found where `orvenhal --submit` finds it.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/daily_helper.h"

extern char** environ;

namespace orvenhal {
namespace {

// The helper beside the program (a build), or where an installed program
// finds it; empty when neither can be run.
std::string Helper(std::FILE* err) {
    std::error_code ec;
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    for (const std::filesystem::path& helper :
         {folder / "orvenhal-submit", (folder / ORVENHAL_SUBMIT_FROM_PROGRAM).lexically_normal()}) {
        if (access(helper.c_str(), X_OK) == 0) return helper.string();
    }
    std::fprintf(
        err, "orvenhal: cannot run orvenhal-submit, which reaches the board (looked beside %s)\n",
        folder.c_str());
    return {};
}

}  // namespace

bool FetchDailyChallenge(const std::string& board_url, std::string& day, std::uint32_t& seed,
                         std::FILE* err) {
    const std::string program = Helper(err);
    if (program.empty()) return false;
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        std::fprintf(err, "orvenhal: cannot ask the board for the daily challenge\n");
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    const char* argv[] = {program.c_str(), "--daily-seed", board_url.c_str(), nullptr};
    std::fflush(err);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr,
                                    const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    // One short line is all it prints; more is not its answer.
    std::string answer;
    char buffer[128];
    for (;;) {
        const ssize_t n = read(pipe_ends[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (answer.size() < 256) answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipe_ends[0]);
    int status = 0;
    if (spawned != 0) {
        std::fprintf(err, "orvenhal: cannot run %s\n", program.c_str());
        return false;
    }
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;  // it said why
    // "YYYY-MM-DD SEED\n"
    const auto space = answer.find(' ');
    const char* first = answer.data() + (space == std::string::npos ? 0 : space + 1);
    const char* last = answer.data() + answer.size() - (answer.ends_with('\n') ? 1 : 0);
    const auto [end, ec] = std::from_chars(first, last, seed);
    if (space != 10 || ec != std::errc() || end != last) {
        std::fprintf(err, "orvenhal: the daily challenge could not be read\n");
        return false;
    }
    day = answer.substr(0, space);
    return true;
}

int SubmitDaily(const std::string& path, const std::string& name, const std::string& board_url,
                const std::string& day, std::FILE* out, std::FILE* err) {
    const std::string program = Helper(err);
    if (program.empty()) return 1;
    std::fflush(out);
    std::fflush(err);
    const char* argv[] = {program.c_str(),   path.c_str(), name.c_str(),
                          board_url.c_str(), day.c_str(),  nullptr};
    execv(program.c_str(), const_cast<char* const*>(argv));
    std::fprintf(err, "orvenhal: cannot run %s\n", program.c_str());
    return 1;
}

}  // namespace orvenhal
