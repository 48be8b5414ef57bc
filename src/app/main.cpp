// The program behind each system's entry point (linux/ and windows/
// entry.cpp): answers --help and --version, notes any other argument on
// standard error, then runs the game's scene loop, around a replay file when
// asked to, or sends a recording to a score board (--submit), or plays the
// board's daily challenge and submits it (--daily). The exit status is 0, but
// for --verify-replay of a bad file and a --submit or --daily not verified.
#include <cstdio>

#include "app/options.h"
#include "app/program.h"
#include "app/replay_sessions.h"
#include "app/scene_loop.h"
#include "app/daily_run.h"
#include "app/game_end.h"
#include "app/submit.h"

namespace {

int Run(int argc, const char* const* argv) {
    const orvenhal::Options options = orvenhal::ParseOptions(argc, argv);
    for (const std::string& note : options.notes) {
        std::fprintf(stderr, "%s\n", note.c_str());
    }
    switch (options.action) {
        case orvenhal::Options::Action::ShowHelp:
            std::fputs(orvenhal::HelpText().c_str(), stdout);
            return 0;
        case orvenhal::Options::Action::ShowVersion:
            std::fputs(orvenhal::VersionText().c_str(), stdout);
            return 0;
        case orvenhal::Options::Action::Record:
            return orvenhal::RunRecording(options.replay_file, stderr, orvenhal::GameEndWatcher(),
                                          options.seed);
        case orvenhal::Options::Action::Replay:
            return orvenhal::RunReplay(options.replay_file, stderr, options.from_game);
        case orvenhal::Options::Action::VerifyReplay:
            return orvenhal::RunVerify(options.replay_file, stdout, stderr);
        case orvenhal::Options::Action::Submit:
            return orvenhal::RunSubmit(
                options.replay_file, options.name,
                options.board.empty() ? orvenhal::kDefaultBoard : options.board, stdout, stderr);
        case orvenhal::Options::Action::Daily:
            return orvenhal::RunDaily(
                options.name, options.board.empty() ? orvenhal::kDefaultBoard : options.board,
                stdout, stderr);
        case orvenhal::Options::Action::Play:
            break;
    }
    return orvenhal::RunSceneLoop();
}

}  // namespace

namespace orvenhal {

int RunProgram(int argc, const char* const* argv) {
    return Run(argc, argv);
}

}  // namespace orvenhal
