// The command line. The game itself takes no arguments; --help and --version
// answer and end, and anything else is set aside with a note so the game
// starts as usual. An option is one row of the table in options.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvenhal {

struct Options {
    enum class Action { Play, ShowHelp, ShowVersion, Record, Replay, VerifyReplay, Submit, Daily };
    Action action = Action::Play;       // the first action given wins
    std::string replay_file;            // for Record, Replay, VerifyReplay and Submit
    std::string name;                   // --name, for Submit and Daily
    std::string board;                  // --board, for Submit and Daily; empty: the default board
    std::optional<std::uint32_t> seed;  // --seed, for Record: the random generator's seed
    int from_game = 1;                  // --from-game, for Replay: the first game shown
    std::vector<std::string> notes;     // one line each, for standard error
};

// Called by the entry point with main's arguments (argv[0] is the program
// and is skipped). Never fails: an argument it does not know becomes a note.
Options ParseOptions(int argc, const char* const* argv);

// "orvenhal <version>\n", printed by --version.
std::string VersionText();

// The usage and the option list, printed by --help.
std::string HelpText();

}  // namespace orvenhal
